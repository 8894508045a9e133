// Stand-ins for the analysis windows: MDI children that hand a fixed snapshot to the save,
// and snapshots of a size to fill a disk.
#pragma once

#include "app/card_sources.h"
#include "app/child_form.h"

#include <stdexcept>

class FakeIvusForm : public TChildForm, public IvusCardSource {
public:
    explicit FakeIvusForm(IvusSnapshot s = {})
        : TChildForm("IVUSForm", "IVUS", QSize(400, 300)), snapshot(std::move(s)) {}
    IvusSnapshot TakeIvusSnapshot() const override { return snapshot; }
    IvusSnapshot snapshot;
};

class FakeAngioForm : public TChildForm, public AngioCardSource {
public:
    explicit FakeAngioForm(AngioSnapshot s = {})
        : TChildForm("ANGIOForm", "ANGIO", QSize(400, 300)), snapshot(std::move(s)) {}
    AngioSnapshot TakeAngioSnapshot() const override { return snapshot; }
    AngioSnapshot snapshot;
};

// A plain child window for the kinds whose contents do not matter to the shell.
class FakeChildForm : public TChildForm {
public:
    explicit FakeChildForm(const QString& name) : TChildForm(name, name, QSize(300, 200)) {}
};

// A contour of n points around (x, y), as the IVUS window's detection draws one.
inline WallContour Ring(int x, int y, int n)
{
    WallContour c;
    for (int i = 0; i < n; ++i)
        c.push_back({x + (i * 37) % 211, y + (i * 53) % 197});
    return c;
}

// An analysed card of `frames` frames with both walls: about 3.5 KB of rows per frame.
inline IvusSnapshot LargeCard(int frames)
{
    IvusSnapshot s;
    s.CatheterCentre = {256, 256};
    s.CatheterEdge = {262, 256};
    for (int k = 0; k < frames; ++k) {
        s.OuterWalls.push_back(Ring(100 + k % 50, 100, 120));
        s.UserOuterWalls.push_back(Ring(101 + k % 50, 100, 120));
        s.InnerWalls.push_back(Ring(150 + k % 50, 150, 100));
        s.UserInnerWalls.push_back(Ring(151 + k % 50, 150, 100));
    }
    return s;
}
