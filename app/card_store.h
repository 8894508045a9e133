// Writing a card's tracings and contours, and the checks around patient codes.
#pragma once

#include "study/card_snapshot.h"
#include "study/open_card.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

class Tdm;

// Saves the open card `code`: the angio row from `angio` and the ivus row and wall rows
// from `ivus` (either may be null: that window is not open, its rows are not touched).
// The ivus row keeps its stored end-diastolic list; the wall rows are replaced by one
// row per analysed frame with a non-empty shown contour, `telodiastolicFrame` being
// AnalysedFrameFile(endDiastolicFrames, k). Everything is one transaction: on a failure
// (DatabaseError) nothing of this save stays and the previous rows are intact, in the
// database file itself by the time the error is thrown. A disk that filled up is told as
// such: the card was not saved, the data folder's disk is full, the card stays open.
void SaveCard(Tdm& dm, int code, const std::vector<std::uint32_t>& endDiastolicFrames, const AngioSnapshot* angio,
              const IvusSnapshot* ivus);

// True when a new card may not take `code`: a patient row has it, or rows or a frame
// folder of a deleted card with that code remain (a new card would inherit them).
bool PatientCodeInUse(Tdm& dm, int code);
// Why a new card may not take `code`, as the wizard tells it; empty when it may. A patient
// row: "The code number corresponds to another patient". What a deleted card left (rows
// kept by databases of earlier versions, a frame folder that could not be removed): the
// text names it, with the database file and the tables, or the folder.
QString PatientCodeRefusal(Tdm& dm, int code);

// The patient code a stored `code` value stands for, when it is exactly a whole number
// that fits `int` (a code, its folder's name); empty for anything else a hand-edited
// database may hold ("..", 7.5, "8abc").
std::optional<int> ExactPatientCode(const QVariant& code);

// Deletes the card whose patient row has the `id` and the stored `code`: that row and the
// card's ivus, angio, outerWall and innerWall rows, in one transaction (all or nothing;
// throws DatabaseError). The frame folder is the caller's to remove afterwards.
void DeleteCardRows(Tdm& dm, const QVariant& id, const QVariant& code);
