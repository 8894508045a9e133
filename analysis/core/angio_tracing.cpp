#include "analysis/core/angio_tracing.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kestrova::analysis {

TraceList ListOf(ActionKind kind) { return static_cast<TraceList>(static_cast<int>(kind) / 2 + 1); }
bool IsAddition(ActionKind kind) { return static_cast<int>(kind) % 2 == 0; }
ActionKind AdditionKind(TraceList list) { return static_cast<ActionKind>((static_cast<int>(list) - 1) * 2); }
ActionKind DeletionKind(TraceList list) { return static_cast<ActionKind>((static_cast<int>(list) - 1) * 2 + 1); }

std::uint32_t ListColour(TraceList list) {
    switch (list) {
        case TraceList::Catheter: return kCatheterColour;
        case TraceList::LumenA: return kLumenAColour;
        case TraceList::LumenB: return kLumenBColour;
    }
    return kCatheterColour;
}

const char* ModeText(ToolMode mode) {
    switch (mode) {
        case ToolMode::None: return "";
        case ToolMode::Catheter: return "Drawing catheter";
        case ToolMode::LumenA: return "Drawing Lumen A";
        case ToolMode::LumenB: return "Drawing Lumen B";
        case ToolMode::DeletePoint: return "Deleting point";
        case ToolMode::MovePoint: return "Moving point";
        case ToolMode::SetWidth: return "Setting catheter width";
    }
    return "";
}

std::uint32_t ModeTextColour(ToolMode mode) {
    switch (mode) {
        case ToolMode::Catheter: return kCatheterColour;
        case ToolMode::LumenA: return kLumenAColour;
        case ToolMode::LumenB: return kLumenBColour;
        default: return kHighlightColour;
    }
}

const char* ClearListQuestion(TraceList list) {
    switch (list) {
        case TraceList::Catheter: return "Do you want to erase all catheter points?";
        case TraceList::LumenA: return "Do you want to erase all lumen A points?";
        case TraceList::LumenB: return "Do you want to erase all lumen B points?";
    }
    return "";
}

namespace {
// Squared distances compare exactly like the distances themselves.
std::int64_t SquaredDistance(PixelPoint a, PixelPoint b) {
    const std::int64_t dx = std::int64_t(a.x) - b.x, dy = std::int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

// Counts the steps of an ordering when a counter is given: the distances computed, and
// the cells and points of a grid looked at.
class Steps {
public:
    explicit Steps(std::uint64_t* count) : count_(count) {}
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    ~Steps() {
        if (count_) *count_ += taken_;
    }
    std::int64_t Distance(PixelPoint a, PixelPoint b) {
        ++taken_;
        return SquaredDistance(a, b);
    }
    void Add(std::uint64_t n) { taken_ += n; }

private:
    std::uint64_t* count_;
    std::uint64_t taken_ = 0;
};

// The link from a point to the next one: their squared distance, and whether no later
// point stood at that same distance.
struct Link {
    std::int64_t distance = 0;
    bool unique = true;
};

// One step of the ordering: position i + 1 receives the point nearest to point i among
// those after it, by the exchanges OrderPointsByProximity makes.
Link ChooseNext(std::vector<PixelPoint>& points, std::size_t i, Steps& steps) {
    const PixelPoint from = points[i];
    Link link{steps.Distance(from, points[i + 1]), true};
    for (std::size_t k = i + 2; k < points.size(); ++k) {
        const std::int64_t d = steps.Distance(from, points[k]);
        if (d < link.distance) {
            std::swap(points[i + 1], points[k]);
            link = {d, true};
        } else if (d == link.distance) {
            link.unique = false;
        }
    }
    return link;
}

void OrderPointsByProximity(std::vector<PixelPoint>& points, Steps& steps) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) ChooseNext(points, i, steps);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The ordering of a list of items (each standing for a point) from some place on, step
// by step, making exactly the exchanges OrderPointsByProximity makes. A step needs only
// the points at most as far from the current point as the one standing next to it: the
// others are neither exchanged nor equally near. Those are found through a grid of
// square cells when it has fewer cells to look at than points are left, else by looking
// at every point left.
class GridOrdering {
public:
    GridOrdering(std::vector<PixelPoint> points, std::vector<std::size_t> order, std::int64_t cellSide)
        : points_(std::move(points)),
          order_(std::move(order)),
          place_(order_.size()),
          side_(cellSide),
          cellOf_(points_.size()),
          slot_(points_.size()) {
        for (std::size_t k = 0; k < order_.size(); ++k) place_[order_[k]] = k;
        for (std::size_t item = 0; item < points_.size(); ++item) {
            std::vector<std::size_t>& cell = cells_[CellOf(points_[item])];
            cellOf_[item] = &cell;  // the map's values stay where they are
            slot_[item] = cell.size();
            cell.push_back(item);
        }
        if (!order_.empty()) Place(order_[0]);
    }

    const std::vector<std::size_t>& Order() const { return order_; }
    PixelPoint PointAt(std::size_t place) const { return points_[order_[place]]; }

    /// Place r + 1 receives the item nearest to the item at place r among those after it.
    Link ChooseNext(std::size_t r, Steps& steps) {
        const PixelPoint from = PointAt(r);
        const std::int64_t reach = steps.Distance(from, PointAt(r + 1));
        near_.clear();
        CollectWithin(r, from, reach, steps);
        Link link{reach, true};
        for (const auto& [place, d] : near_) {
            if (d < link.distance) {
                Exchange(r + 1, place);
                link = {d, true};
            } else if (d == link.distance) {
                link.unique = false;
            }
        }
        Place(order_[r + 1]);
        return link;
    }

private:
    static std::uint64_t Key(std::int64_t cx, std::int64_t cy) {
        return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
    }
    std::uint64_t CellOf(PixelPoint p) const { return Key(FloorDiv(p.x, side_), FloorDiv(p.y, side_)); }

    // Takes a placed item out of the grid, which then holds only the items still to be
    // chosen.
    void Place(std::size_t item) {
        std::vector<std::size_t>& cell = *cellOf_[item];
        const std::size_t moved = cell.back();
        cell[slot_[item]] = moved;
        slot_[moved] = slot_[item];
        cell.pop_back();
    }

    void Exchange(std::size_t a, std::size_t b) {
        std::swap(order_[a], order_[b]);
        place_[order_[a]] = a;
        place_[order_[b]] = b;
    }

    // The places after r + 1 whose points lie within squared distance `reach` of `from`,
    // with those distances, in the order of the places. Through the grid only when its
    // cells and the items in them are fewer than the items left (those then sorted by
    // place), else by looking at every item left: never more work than that look.
    void CollectWithin(std::size_t r, PixelPoint from, std::int64_t reach, Steps& steps) {
        const std::size_t left = order_.size() - (r + 2);
        const std::int64_t radius = static_cast<std::int64_t>(std::sqrt(static_cast<double>(reach))) + 1;
        const std::int64_t cx0 = FloorDiv(from.x - radius, side_), cx1 = FloorDiv(from.x + radius, side_);
        const std::int64_t cy0 = FloorDiv(from.y - radius, side_), cy1 = FloorDiv(from.y + radius, side_);
        const std::uint64_t columns = static_cast<std::uint64_t>(cx1 - cx0 + 1);
        const std::uint64_t rows = static_cast<std::uint64_t>(cy1 - cy0 + 1);
        bool throughGrid = columns <= left && rows <= left && columns * rows <= left;
        if (throughGrid) {
            steps.Add(columns * rows);
            nearCells_.clear();
            std::uint64_t items = columns * rows;
            for (std::int64_t cx = cx0; cx <= cx1 && throughGrid; ++cx) {
                for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
                    const auto cell = cells_.find(Key(cx, cy));
                    if (cell == cells_.end() || cell->second.empty()) continue;
                    nearCells_.push_back(&cell->second);
                    items += 2 * cell->second.size();  // its items looked at, then sorted
                    if (items > left) {
                        throughGrid = false;
                        break;
                    }
                }
            }
        }
        if (!throughGrid) {
            for (std::size_t place = r + 2; place < order_.size(); ++place) {
                const std::int64_t d = steps.Distance(from, PointAt(place));
                if (d <= reach) near_.emplace_back(place, d);
            }
            return;
        }
        for (const std::vector<std::size_t>* cell : nearCells_) {
            for (const std::size_t item : *cell) {
                if (place_[item] <= r + 1) continue;  // the item standing next, at `reach`
                const std::int64_t d = steps.Distance(from, points_[item]);
                if (d <= reach) near_.emplace_back(place_[item], d);
            }
        }
        std::sort(near_.begin(), near_.end());
    }

    std::vector<PixelPoint> points_;
    std::vector<std::size_t> order_;  // the item at each place
    std::vector<std::size_t> place_;  // the place of each item
    std::int64_t side_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;  // the items still to be chosen
    std::vector<std::vector<std::size_t>*> cellOf_;  // the cell of each item
    std::vector<std::size_t> slot_;                  // where each item stands in its cell
    std::vector<std::pair<std::size_t, std::int64_t>> near_;
    std::vector<const std::vector<std::size_t>*> nearCells_;
};

// A cell side of a few times the typical distance between neighbouring points, so that
// the points about as far from a point as its neighbours lie in the few cells around it.
std::int64_t CellSide(std::vector<Link> links) {
    if (links.empty()) return 1;
    const auto middle = links.begin() + static_cast<std::ptrdiff_t>(links.size() / 2);
    std::nth_element(links.begin(), middle, links.end(),
                     [](const Link& a, const Link& b) { return a.distance < b.distance; });
    const double spacing = std::ceil(std::sqrt(static_cast<double>(middle->distance)));
    return std::max<std::int64_t>(1, 4 * static_cast<std::int64_t>(spacing));
}

// Appends q to a list that OrderPointsByProximity leaves as it is (each point followed by
// the first of the nearest points after it), whose links are known, and orders the list
// as OrderPointsByProximity would, computing only what can change:
// - the points up to the first point j to which q is strictly nearer than point j + 1 is
//   keep their places, as no later point is strictly nearer to them than their next; q
//   then takes the place of point j + 1, which goes last;
// - from q on the next points are chosen again, until the points left are those that
//   followed the point chosen last in the list before, and each of those was followed by
//   the only point nearest to it: whatever their places, they follow in that same order.
void AddToOrdered(std::vector<PixelPoint>& points, std::vector<Link>& links, PixelPoint q, Steps& steps) {
    const std::size_t m = points.size();
    std::size_t j = m - 1;
    std::int64_t toQ = 0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        toQ = steps.Distance(points[i], q);
        if (toQ < links[i].distance) {
            j = i;
            break;
        }
        if (toQ == links[i].distance) links[i].unique = false;
    }
    if (j + 1 == m) {
        links.push_back({steps.Distance(points[j], q), true});
        points.push_back(q);
        return;
    }

    // The points after point j as they were (tail point r was list point j + 1 + r) with
    // their links, and q as item `last`.
    std::vector<PixelPoint> items(points.begin() + static_cast<std::ptrdiff_t>(j + 1), points.end());
    const std::vector<Link> tailLinks(links.begin() + static_cast<std::ptrdiff_t>(j + 1), links.end());
    const std::size_t last = items.size();
    items.push_back(q);
    // The tail points from `untied` on were each followed by the only point nearest to them.
    std::size_t untied = tailLinks.size();
    while (untied > 0 && tailLinks[untied - 1].unique) --untied;

    // The places after point j as the exchange at point j leaves them: q, the tail but its
    // first point, then the tail's first point.
    std::vector<std::size_t> order(last + 1);
    order[0] = last;
    for (std::size_t r = 1; r < last; ++r) order[r] = r;
    order[last] = 0;
    GridOrdering ordering(std::move(items), std::move(order), CellSide(tailLinks));

    std::vector<Link> chosen;
    std::size_t r = 0;
    std::size_t highestPlaced = 0;  // the highest tail point placed after q so far
    for (; r < last; ++r) {
        if (r > 0) {
            const std::size_t current = ordering.Order()[r];
            highestPlaced = std::max(highestPlaced, current);
            // Places 1 .. r hold tail points 0 .. r - 1, the last of them at r.
            if (current == r - 1 && highestPlaced == r - 1 && r - 1 >= untied) break;
        }
        chosen.push_back(ordering.ChooseNext(r, steps));
    }

    const std::vector<PixelPoint> tail(points.begin() + static_cast<std::ptrdiff_t>(j + 1), points.end());
    points.resize(j + 1);
    for (std::size_t k = 0; k <= r; ++k) points.push_back(ordering.PointAt(k));
    points.insert(points.end(), tail.begin() + static_cast<std::ptrdiff_t>(r), tail.end());
    links.resize(j);
    links.push_back({toQ, true});  // strictly nearer than every other point after point j
    links.insert(links.end(), chosen.begin(), chosen.end());
    if (r < last) links.insert(links.end(), tailLinks.begin() + static_cast<std::ptrdiff_t>(r - 1), tailLinks.end());
}
}  // namespace

void OrderPointsByProximity(std::vector<PixelPoint>& points) {
    Steps steps(nullptr);
    OrderPointsByProximity(points, steps);
}

void AppendByProximity(std::vector<PixelPoint>& list, std::span<const PixelPoint> points,
                       std::uint64_t* stepCount) {
    if (points.empty()) return;
    Steps steps(stepCount);
    // The first addition orders whatever the list held; the list stays ordered from then
    // on, and the link of each of its points to the next one is kept.
    list.push_back(points.front());
    std::vector<Link> links;
    links.reserve(list.size() + points.size());
    for (std::size_t i = 0; i + 1 < list.size(); ++i) links.push_back(ChooseNext(list, i, steps));
    for (const PixelPoint& q : points.subspan(1)) AddToOrdered(list, links, q, steps);
}

bool InsideImage(PixelPoint pixel, int width, int height) {
    return pixel.x >= 0 && pixel.x <= width && pixel.y >= 1 && pixel.y <= height;
}

void AngioTracing::AddAngioPoint(ActionKind kind, PixelPoint p) {
    std::vector<PixelPoint>& points = State(ListOf(kind)).points;
    points.push_back(p);
    OrderPointsByProximity(points);
}

void AngioTracing::DeleteAngioPoint(ActionKind kind, PixelPoint p) {
    ListState& state = State(ListOf(kind));
    const auto it = std::find(state.points.begin(), state.points.end(), p);
    if (it == state.points.end()) return;
    state.points.erase(it);
    if (!IsAddition(kind) && state.highlight == p) state.highlight.reset();  // its plus is cleared
}

void AngioTracing::RecordPointAction(ActionKind kind, PixelPoint p) {
    if (actionCursor_ < static_cast<int>(actions_.size()) - 1) {
        actions_.resize(static_cast<std::size_t>(actionCursor_ + 1));
        for (ListState& state : lists_) state.history.resize(static_cast<std::size_t>(state.historyCursor + 1));
    }
    actions_.push_back({kind, IsAddition(kind) ? 1 : -1});
    ++actionCursor_;
    ListState& state = State(ListOf(kind));
    state.history.push_back(p);
    ++state.historyCursor;
}

std::optional<TraceList> AngioTracing::FindPointAt(PixelPoint p) const {
    std::optional<TraceList> found;
    for (TraceList list : {TraceList::Catheter, TraceList::LumenA, TraceList::LumenB}) {
        const ListState& state = lists_[Index(list)];
        if (!state.visible) continue;
        if (std::find(state.points.begin(), state.points.end(), p) != state.points.end()) found = list;
    }
    return found;
}

void AngioTracing::Undo() {
    if (actionCursor_ < 0) return;
    const HistoryAction action = actions_[actionCursor_];
    const TraceList list = ListOf(action.kind);
    ListState& state = State(list);
    const PixelPoint p = state.history[state.historyCursor];
    if (IsAddition(action.kind)) {
        DeleteAngioPoint(action.kind, p);
    } else {
        AddAngioPoint(AdditionKind(list), p);
    }
    --state.historyCursor;
    --actionCursor_;
}

void AngioTracing::Redo() {
    if (actionCursor_ >= static_cast<int>(actions_.size()) - 1) return;
    ++actionCursor_;
    const HistoryAction action = actions_[actionCursor_];
    ListState& state = State(ListOf(action.kind));
    ++state.historyCursor;
    const PixelPoint p = state.history[state.historyCursor];
    if (IsAddition(action.kind)) {
        AddAngioPoint(action.kind, p);
    } else {
        DeleteAngioPoint(action.kind, p);
    }
}

EditButtons AngioTracing::Buttons() const {
    EditButtons b;
    b.undo = b.movePoint = b.deletePoint = actionCursor_ >= 0;
    b.redo = actionCursor_ < static_cast<int>(actions_.size()) - 1;
    const bool allEmpty = std::all_of(lists_.begin(), lists_.end(), [](const ListState& s) { return s.points.empty(); });
    if (allEmpty) b.movePoint = b.deletePoint = false;
    for (int i = 0; i < 3; ++i) b.showAsLine[i] = !lists_[i].points.empty();
    return b;
}

void AngioTracing::ClearAllPoints(TraceList list) {
    ListState& state = State(list);
    state.points.clear();
    state.highlight.reset();
    int removedAtOrBeforeCursor = 0;
    std::vector<HistoryAction> kept;
    kept.reserve(actions_.size());
    for (int i = 0; i < static_cast<int>(actions_.size()); ++i) {
        if (ListOf(actions_[i].kind) == list) {
            if (i <= actionCursor_) ++removedAtOrBeforeCursor;
        } else {
            kept.push_back(actions_[i]);
        }
    }
    actions_ = std::move(kept);
    actionCursor_ -= removedAtOrBeforeCursor;
    state.history.clear();
    state.historyCursor = -1;
}

void AngioTracing::ResetWidth() {
    widthPoints_.clear();
    widthLine_.reset();
}

void AngioTracing::SetShowAsLine(TraceList list, bool checked) {
    ListState& state = State(list);
    state.showAsLine = checked;
    if (!state.points.empty()) OrderPointsByProximity(state.points);
}

void AngioTracing::SetWidthVisible(bool visible) {
    widthVisible_ = visible;
    leftDragging_ = false;
}

void AngioTracing::SetStoredPoints(std::span<const PixelPoint> catheter, std::span<const PixelPoint> lumenA,
                                   std::span<const PixelPoint> lumenB, std::span<const PixelPoint> width) {
    const std::pair<ActionKind, std::span<const PixelPoint>> lists[] = {
        {ActionKind::AddCatheter, catheter}, {ActionKind::AddLumenA, lumenA}, {ActionKind::AddLumenB, lumenB}};
    for (const auto& [kind, points] : lists) {
        // Adding a point changes no history and recording one changes no list: all the
        // additions first, then all the records, leave what alternating them leaves.
        AppendByProximity(State(ListOf(kind)).points, points);
        for (const PixelPoint& p : points) RecordPointAction(kind, p);
    }
    if (width.size() == 2) {
        widthPoints_.assign(width.begin(), width.end());
        widthLine_ = std::make_pair(width[0], width[1]);
    }
}

std::optional<TraceList> AngioTracing::DrawingList() const {
    switch (mode_) {
        case ToolMode::Catheter: return TraceList::Catheter;
        case ToolMode::LumenA: return TraceList::LumenA;
        case ToolMode::LumenB: return TraceList::LumenB;
        default: return std::nullopt;
    }
}

void AngioTracing::HighlightPointAt(TraceList list, PixelPoint p) {
    ListState& state = State(list);
    if (std::find(state.points.begin(), state.points.end(), p) != state.points.end()) {
        state.highlight = p;
    } else {
        state.highlight.reset();
    }
}

void AngioTracing::ClearHighlights() {
    for (ListState& state : lists_) state.highlight.reset();
}

void AngioTracing::DeleteAndRecord(TraceList list, PixelPoint p) {
    DeleteAngioPoint(DeletionKind(list), p);
    RecordPointAction(DeletionKind(list), p);
}

std::string AngioTracing::Press(MouseButton button, PixelPoint pixel, PixelPoint viewPos) {
    wheelTarget_ = true;
    lastMousePos_ = viewPos;
    if (button == MouseButton::Right) {
        panning_ = true;
        return {};
    }
    if (const std::optional<TraceList> list = DrawingList(); list && ShowAsLine(*list)) {
        SetShowAsLine(*list, false);
    }
    if (button != MouseButton::Left || mode_ == ToolMode::None) return {};

    if (mode_ == ToolMode::SetWidth && !widthVisible_) return kInvisibleWidthText;
    if (mode_ == ToolMode::MovePoint) {
        if (const std::optional<TraceList> list = FindPointAt(pixel)) {
            movingPoint_ = true;
            movingList_ = *list;
            dragStart_ = pixel;
        }
    }
    if (mode_ == ToolMode::DeletePoint) {
        if (const std::optional<TraceList> list = FindPointAt(pixel)) DeleteAndRecord(*list, pixel);
    }
    leftDragging_ = true;
    if (!InsideImage(pixel, width_, height_)) {
        if (mode_ == ToolMode::SetWidth) leftDragging_ = false;
        return kOutsideImageText;
    }
    if (mode_ == ToolMode::SetWidth) {
        widthLine_.reset();
        dragStart_ = pixel;
    }
    if (const std::optional<TraceList> list = DrawingList()) {
        if (!ListVisible(*list)) return kInvisibleListText;
        AddAngioPoint(AdditionKind(*list), pixel);
        RecordPointAction(AdditionKind(*list), pixel);
    }
    return {};
}

PixelPoint AngioTracing::Move(PixelPoint pixel, PixelPoint viewPos) {
    PixelPoint scroll{0, 0};
    if (panning_) {
        scroll = {lastMousePos_.x - viewPos.x, lastMousePos_.y - viewPos.y};
        lastMousePos_ = viewPos;
    }
    if (mode_ == ToolMode::DeletePoint || mode_ == ToolMode::MovePoint) {
        if (const std::optional<TraceList> list = FindPointAt(pixel)) {
            HighlightPointAt(*list, pixel);
        } else {
            ClearHighlights();
        }
    }
    if (leftDragging_ && mode_ == ToolMode::SetWidth && InsideImage(pixel, width_, height_)) {
        widthLine_ = std::make_pair(dragStart_, pixel);
        lastMousePos_ = viewPos;
    }
    if (leftDragging_ && mode_ == ToolMode::DeletePoint) {
        if (const std::optional<TraceList> list = FindPointAt(pixel)) DeleteAndRecord(*list, pixel);
    }
    if (movingPoint_) {
        movingMarker_ = pixel;
        lastMousePos_ = viewPos;
    }
    return scroll;
}

void AngioTracing::Release(MouseButton button, PixelPoint pixel) {
    if (button == MouseButton::Right) panning_ = false;
    if (button == MouseButton::Left && mode_ == ToolMode::SetWidth && leftDragging_) {
        widthPoints_ = {dragStart_, pixel};
    }
    if (button == MouseButton::Left) leftDragging_ = false;
    if (movingPoint_) {
        const PixelPoint target{std::clamp(pixel.x, 0, std::max(width_ - 1, 0)),
                                std::clamp(pixel.y, 0, std::max(height_ - 1, 0))};
        DeleteAndRecord(movingList_, dragStart_);
        AddAngioPoint(AdditionKind(movingList_), target);
        RecordPointAction(AdditionKind(movingList_), target);
        movingPoint_ = false;
        movingMarker_.reset();
    }
}

}  // namespace kestrova::analysis
