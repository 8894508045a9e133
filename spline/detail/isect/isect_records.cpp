/*
 * Allocates and frees the records of the surface intersector (points with neighbour slot arrays,
 * lists, point containers, curves, parameter tracks, edge tables and geometry objects), all
 * through calloc and free, and answers neighbour queries on the point graph. Each create function
 * zero-fills its record, so every field it does not set is null or zero and the matching destroy
 * function can free without checking what was set. Every edge table is registered per thread until
 * destroyed, and destroying a point first unlinks it from every registered table. make_param_track
 * uses sh6getother and sh6getlist to walk a list's chain of points.
 */
#include "spline/detail/isect/isect_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "spline/status.h"

namespace {

// The edge tables alive on this thread: a point destroyed while one of them lists it
// (a point left out of the intersection at a deeper level of the subdivision, still on
// an edge of an enclosing patch) is unlinked from it, so that no table lists a freed
// point.
thread_local std::vector<edge_table*> live_edge_tables;

// Walks every node of every live table through a pointer to the link, so a head node and an inner
// node are unlinked the same way; each removed node lowers the table's point_count, and a point
// listed more than once is removed every time.
void forget_edge_point(const isect_point* point) {
  for (edge_table* table : live_edge_tables)
    for (int e = 0; e < table->edge_count; ++e)
      for (edge_node** link = &table->heads[e]; *link;) {
        if ((*link)->point != point) {
          link = &(*link)->next;
          continue;
        }
        edge_node* gone = *link;
        *link = gone->next;
        free(gone);
        --table->point_count;
      }
}

// Starting capacities: slots per point, then the point and list arrays of a new isect_data.
constexpr int kInitialSlots = 4;
constexpr int kInitialPoints = 20;
constexpr int kInitialLists = 10;

// Allocates the six slot arrays of a point, zero-filled.  Either all six are set or
// none is (and false is returned).
bool alloc_slot_arrays(isect_point* pt, int capacity) {
  // All six arrays are requested before any check, so one cleanup path serves every failure; free
  // of a null pointer does nothing.
  pt->neighbours = static_cast<isect_point**>(calloc(capacity, sizeof(isect_point*)));
  pt->segment_masks = static_cast<int*>(calloc(capacity, sizeof(int)));
  pt->top_a = static_cast<int*>(calloc(capacity, sizeof(int)));
  pt->top_b = static_cast<int*>(calloc(capacity, sizeof(int)));
  pt->top_c = static_cast<int*>(calloc(capacity, sizeof(int)));
  pt->top_d = static_cast<int*>(calloc(capacity, sizeof(int)));
  if (pt->neighbours && pt->segment_masks && pt->top_a && pt->top_b && pt->top_c &&
      pt->top_d) {
    pt->capacity = capacity;
    return true;
  }
  free(pt->neighbours);
  free(pt->segment_masks);
  free(pt->top_a);
  free(pt->top_b);
  free(pt->top_c);
  free(pt->top_d);
  // Nulled after freeing so that a later destroy_isect_point on this point does not free them a
  // second time.
  pt->neighbours = nullptr;
  pt->segment_masks = pt->top_a = pt->top_b = pt->top_c = pt->top_d = nullptr;
  pt->capacity = 0;
  return false;
}

}  // namespace

// With a null params the parameters stay zero; with param_count 0 no array is made and params
// stays null.
isect_point* create_isect_point(int param_count, const double* params, double value) {
  isect_point* pt = static_cast<isect_point*>(calloc(1, sizeof(isect_point)));
  if (!pt) return nullptr;
  if (param_count > 0) {
    pt->params = static_cast<double*>(calloc(param_count, sizeof(double)));
    if (!pt->params) {
      free(pt);
      return nullptr;
    }
    if (params) memcpy(pt->params, params, sizeof(double) * param_count);
  }
  pt->param_count = param_count;
  pt->value = value;
  return pt;
}

// Builds a point with four empty slots and sets the first slot's four top values. Any failed
// allocation destroys the partly built point, which is sound because the zero-filled fields of the
// parts not yet made free as nothing.
isect_point* create_isect_point_geom(int param_count, const double* params, double value,
                                     int kind, int top_a0, int top_c0, int top_b0,
                                     int top_d0, int geom_size1, int geom_size2,
                                     const double* geom1, const double* geom2) {
  isect_point* pt = create_isect_point(param_count, params, value);
  if (!pt) return nullptr;
  pt->kind = kind;
  if (!alloc_slot_arrays(pt, kInitialSlots)) {
    destroy_isect_point(pt);
    return nullptr;
  }
  // The parameters arrive in the order top_a0, top_c0, top_b0, top_d0; copy_isect_point_geom
  // passes its values in that same order, so each value returns to its own array.
  pt->top_a[0] = top_a0;
  pt->top_b[0] = top_b0;
  pt->top_c[0] = top_c0;
  pt->top_d[0] = top_d0;
  if (geom_size1 > 0) {
    pt->geom1 = static_cast<double*>(calloc(geom_size1, sizeof(double)));
    if (!pt->geom1) {
      destroy_isect_point(pt);
      return nullptr;
    }
    if (geom1) memcpy(pt->geom1, geom1, sizeof(double) * geom_size1);
    pt->geom_size1 = geom_size1;
  }
  if (geom_size2 > 0) {
    pt->geom2 = static_cast<double*>(calloc(geom_size2, sizeof(double)));
    if (!pt->geom2) {
      destroy_isect_point(pt);
      return nullptr;
    }
    if (geom2) memcpy(pt->geom2, geom2, sizeof(double) * geom_size2);
    pt->geom_size2 = geom_size2;
  }
  return pt;
}

// Copies only the parameters, value and kind; the new point has no slots, neighbours or geometry.
isect_point* copy_isect_point(const isect_point* point) {
  if (!point) return nullptr;
  isect_point* pt = create_isect_point(point->param_count, point->params, point->value);
  if (pt) pt->kind = point->kind;
  return pt;
}

// Copies the first slot's top values (zero when the source has no slot arrays) and both geometry
// arrays, but no neighbours; the copy gets four fresh slots.
isect_point* copy_isect_point_geom(const isect_point* point) {
  if (!point) return nullptr;
  int a = 0, b = 0, c = 0, d = 0;
  if (point->capacity > 0 && point->top_a) {
    a = point->top_a[0];
    b = point->top_b[0];
    c = point->top_c[0];
    d = point->top_d[0];
  }
  return create_isect_point_geom(point->param_count, point->params, point->value,
                                 point->kind, a, c, b, d, point->geom_size1,
                                 point->geom_size2, point->geom1, point->geom2);
}

// A new list counts its two end points.
isect_list* create_isect_list(isect_point* first, isect_point* last, int list_type) {
  isect_list* list = static_cast<isect_list*>(calloc(1, sizeof(isect_list)));
  if (!list) return nullptr;
  list->first = first;
  list->last = last;
  list->list_type = list_type;
  list->point_count = 2;
  return list;
}

isect_data* create_isect_data() {
  isect_data* data = static_cast<isect_data*>(calloc(1, sizeof(isect_data)));
  if (!data) return nullptr;
  data->points = static_cast<isect_point**>(calloc(kInitialPoints, sizeof(isect_point*)));
  data->lists = static_cast<isect_list**>(calloc(kInitialLists, sizeof(isect_list*)));
  if (!data->points || !data->lists) {
    free(data->points);
    free(data->lists);
    free(data);
    return nullptr;
  }
  data->point_capacity = kInitialPoints;
  data->list_capacity = kInitialLists;
  return data;
}

// The curve takes over params1 and params2: destroy_isect_curve frees them, so they must come from
// malloc or calloc.
isect_curve* create_isect_curve(int point_count, int param_count1, int param_count2,
                                double* params1, double* params2, int curve_type) {
  isect_curve* curve = static_cast<isect_curve*>(calloc(1, sizeof(isect_curve)));
  if (!curve) return nullptr;
  curve->point_count = point_count;
  curve->param_count1 = param_count1;
  curve->param_count2 = param_count2;
  curve->params1 = params1;
  curve->params2 = params2;
  curve->curve_type = curve_type;
  return curve;
}

// Builds one row per point for point_count - 1 rows, following the chain from first through
// first_slot, and returns null for a list of two or fewer points. Each row copies at most pc
// parameters (a point with fewer leaves zeros). const_index is the lowest i below 4 whose bit i +
// 1 is set in the outgoing slot's mask, or pc when none is: mask 0b0100 sets bit 2, giving 1.
// Every visited point is marked consumed.
param_track* make_param_track(isect_list* list) {
  if (!list || !list->first || list->first->param_count <= 0 || list->point_count <= 2)
    return nullptr;
  const int rows = list->point_count - 1;
  const int pc = list->first->param_count;
  param_track* track = static_cast<param_track*>(calloc(1, sizeof(param_track)));
  if (!track) return nullptr;
  track->params = static_cast<double*>(calloc(static_cast<size_t>(rows) * pc, sizeof(double)));
  track->const_index = static_cast<int*>(calloc(rows, sizeof(int)));
  if (!track->params || !track->const_index) {
    destroy_param_track(track);
    return nullptr;
  }
  track->point_count = rows;
  track->param_count = pc;

  isect_point* pt = list->first;
  int slot = list->first_slot;
  for (int row = 0; row < rows && pt; ++row) {
    pt->marker = kPointConsumed;
    const int n = pt->param_count < pc ? pt->param_count : pc;
    memcpy(track->params + static_cast<size_t>(row) * pc, pt->params, sizeof(double) * n);
    int ci = pc;
    if (slot >= 0 && slot < pt->neighbour_count) {
      const int mask = pt->segment_masks[slot];
      for (int i = 0; i < pc && i < 4; ++i)
        if (mask & (1 << (i + 1))) {
          ci = i;
          break;
        }
    }
    track->const_index[row] = ci;
    // The last row needs no step, so no neighbour beyond the end is looked up.
    if (row + 1 == rows) break;
    // Step along the chain: next comes into pt's neighbour from pt.
    isect_point* next = (slot >= 0 && slot < pt->neighbour_count) ? pt->neighbours[slot]
                                                                  : nullptr;
    if (!next) break;
    // The point after next gives next's outgoing slot for the following row. When it cannot be
    // found the slot stays -1, that row's const_index is pc, and the walk stops there, leaving any
    // later rows zero.
    isect_point* after = nullptr;
    int st = 0;
    sh6getother(next, pt, &after, &st);
    int slot_in_next = -1, dummy = -1;
    if (after) sh6getlist(next, after, &slot_in_next, &dummy, &st);
    pt = next;
    slot = slot_in_next;
  }
  return track;
}

// Returns null for fewer than one edge. A failed registration is undone, so every table handed out
// is registered.
edge_table* create_edge_table(int edge_count) {
  if (edge_count < 1) return nullptr;
  edge_table* table = static_cast<edge_table*>(calloc(1, sizeof(edge_table)));
  if (!table) return nullptr;
  table->heads = static_cast<edge_node**>(calloc(edge_count, sizeof(edge_node*)));
  if (!table->heads) {
    free(table);
    return nullptr;
  }
  table->edge_count = edge_count;
  try {
    live_edge_tables.push_back(table);
  } catch (const std::bad_alloc&) {
    free(table->heads);
    free(table);
    return nullptr;
  }
  return table;
}

// A lone node; the caller links it into a table.
edge_node* create_edge_node(isect_point* point) {
  edge_node* node = static_cast<edge_node*>(calloc(1, sizeof(edge_node)));
  if (node) node->point = point;
  return node;
}

geom_object* create_geom_object(int kind) {
  geom_object* object = static_cast<geom_object*>(calloc(1, sizeof(geom_object)));
  if (object) object->kind = kind;
  return object;
}

// Unlinking comes first, so no live table keeps a node naming freed memory. params is freed only
// when param_count is nonzero, since only then was it allocated.
void destroy_isect_point(isect_point* point) {
  if (!point) return;
  if (!live_edge_tables.empty()) forget_edge_point(point);
  if (point->param_count != 0) free(point->params);
  free(point->neighbours);
  free(point->segment_masks);
  free(point->top_a);
  free(point->top_b);
  free(point->top_c);
  free(point->top_d);
  free(point->geom1);
  free(point->geom2);
  free(point->spare1);
  free(point->spare2);
  free(point);
}

// Frees the list record alone; the points it names are not freed here.
void destroy_isect_list(isect_list* list) { free(list); }

// Destroys the first point_count points, then the first list_count lists, then both arrays.
void destroy_isect_data(isect_data* data) {
  if (!data) return;
  for (int i = 0; i < data->point_count; ++i) destroy_isect_point(data->points[i]);
  free(data->points);
  for (int i = 0; i < data->list_count; ++i) destroy_isect_list(data->lists[i]);
  free(data->lists);
  free(data);
}

// The curve owns both parameter arrays and its three curve geometries.
void destroy_isect_curve(isect_curve* curve) {
  if (!curve) return;
  free(curve->params1);
  free(curve->params2);
  destroy_curve(curve->geometry);
  destroy_curve(curve->pcurve1);
  destroy_curve(curve->pcurve2);
  free(curve);
}

// Destroys from the last entry to the first, skipping null entries, then frees the array.
void destroy_isect_curve_array(isect_curve** curves, int count) {
  if (!curves) return;
  for (int i = count - 1; i >= 0; --i)
    if (curves[i]) destroy_isect_curve(curves[i]);
  free(curves);
}

void destroy_param_track(param_track* track) {
  if (!track) return;
  free(track->params);
  free(track->const_index);
  free(track);
}

// Removes the table from the registry by moving the last entry into its place, so registry order
// is not kept. The nodes are freed, but not the points they name.
void destroy_edge_table(edge_table* table) {
  if (!table) return;
  const auto live = std::find(live_edge_tables.begin(), live_edge_tables.end(), table);
  if (live != live_edge_tables.end()) {
    *live = live_edge_tables.back();
    live_edge_tables.pop_back();
  }
  for (int e = 0; e < table->edge_count; ++e) {
    edge_node* node = table->heads[e];
    while (node) {
      edge_node* next = node->next;
      free(node);
      node = next;
    }
  }
  free(table->heads);
  free(table);
}

void destroy_edge_node(edge_node* node) { free(node); }

// Kind 0 holds a point, 1 a curve and 2 a surface; any other kind frees only its edges and the
// record. Edges are destroyed recursively.
void destroy_geom_object(geom_object* object) {
  if (!object) return;
  switch (object->kind) {
    case 0:
      destroy_point(object->point);
      break;
    case 1:
      destroy_curve(object->curve);
      break;
    case 2:
      destroy_surface(object->surface);
      break;
    default:
      break;
  }
  for (geom_object* edge : object->edges)
    if (edge) destroy_geom_object(edge);
  free(object);
}

// Kind above zero is a main point and below zero a help point; kind 0 and null are neither.
bool is_main_point(const isect_point* point) { return point && point->kind > 0; }

bool is_help_point(const isect_point* point) { return point && point->kind < 0; }

// The slot in point that names other, or -1 when it is absent or either pointer is null.
int neighbour_index(const isect_point* point, const isect_point* other) {
  if (!point || !other) return -1;
  for (int i = 0; i < point->neighbour_count; ++i)
    if (point->neighbours[i] == other) return i;
  return -1;
}

// Status 0 when each point lists the other, 1 when neither does, and -1 with an error report when
// only one side does.
void sh6getlist(isect_point* p, isect_point* q, int* slot_in_p, int* slot_in_q,
                int* status) {
  *slot_in_p = neighbour_index(p, q);
  *slot_in_q = neighbour_index(q, p);
  if (*slot_in_p >= 0 && *slot_in_q >= 0) {
    *status = 0;
  } else if (*slot_in_p < 0 && *slot_in_q < 0) {
    *status = 1;
  } else {
    *status = -1;
    error_report("sh6getlist", *status, 0);
  }
}

// Finds the neighbour that continues the chain past point when arriving from neighbour. Status is
// negative on an error, 1 when there is none and 2 when it is ambiguous. For example, a main point
// with neighbours q (main), r (help) and s (main), reached from q, skips r and yields s with
// status 0.
void sh6getother(isect_point* point, isect_point* neighbour, isect_point** other,
                 int* status) {
  *other = nullptr;
  *status = 0;
  int in_point = -1, in_neighbour = -1, st = 0;
  sh6getlist(point, neighbour, &in_point, &in_neighbour, &st);
  if (st < 0) {
    *status = st;
    error_report("sh6getother", st, 0);
    return;
  }
  if (st == 1) {
    *status = -1;
    error_report("sh6getother", *status, 0);
    return;
  }

  if (!is_main_point(point)) {
    // A point that is not main may have at most two neighbours: the incoming one and the one
    // returned.
    if (point->neighbour_count - 1 > 1) {
      *status = -2;
      error_report("sh6getother", *status, 0);
      return;
    }
    for (int i = 0; i < point->neighbour_count; ++i)
      if (i != in_point) *other = point->neighbours[i];
    if (!*other) *status = 1;
    return;
  }

  if (!is_main_point(neighbour)) {
    *status = -1;
    error_report("sh6getother", *status, 0);
    return;
  }
  // A singular point has no single continuation, so it is reported as ambiguous without a search.
  if (point->kind == kSingularPoint) {
    *status = 2;
    return;
  }
  isect_point* found = nullptr;
  int mains = 0;
  for (int i = 0; i < point->neighbour_count; ++i) {
    if (i == in_point || !is_main_point(point->neighbours[i])) continue;
    ++mains;
    found = point->neighbours[i];
  }
  if (mains == 0) {
    *status = 1;
  } else if (mains > 1) {
    *status = 2;
  } else {
    *other = found;
  }
}
