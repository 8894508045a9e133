// Writing a card's tracings and contours, and the checks around patient codes.
#pragma once

#include "app/errors.h"
#include "study/card_folder.h"
#include "study/card_snapshot.h"
#include "study/open_card.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

class Tdm;

// A save of the open card that failed in the database: nothing of it was stored, and the
// card stays open. what() is the message of the Save button: Text("the card", "It stays open").
class CardNotSaved : public DatabaseError {
public:
    CardNotSaved(const QString& reason, bool reasonKnown, const QString& remedy, const QString& unsettled, int code);
    // Why it was not saved, as `subject` ("the card", "the open card 5") and what became of
    // its edits (`staysOpen`, "It stays open") tell it: "<reason>: <subject> was not saved.
    // <staysOpen>, so that it can be saved <remedy>." for a known reason, "<Subject> was not
    // saved: <the driver's text>. <staysOpen>." otherwise; then what to do with a journal
    // still to be played back, after `more` (a sentence of the caller's, with its leading blank).
    QString Text(const QString& subject, const QString& staysOpen, const QString& more = {}) const;
    const char* what() const noexcept override;

    QString reason;     // Connection::WriteFailure's reason, or the driver's text when not known
    bool reasonKnown = false;
    QString remedy;     // "once space is freed on that disk", ...
    QString unsettled;  // Connection::UnsettledWriteText, or empty

private:
    std::string message_;
};

// Saves the open card `code`: the angio row from `angio` and the ivus row and wall rows
// from `ivus` (either may be null: that window is not open, its rows are not touched).
// The ivus row keeps its stored end-diastolic list; the wall rows are replaced by one
// row per analysed frame with a non-empty shown contour, `telodiastolicFrame` being
// AnalysedFrameFile(endDiastolicFrames, k). Everything is one transaction: on a failure
// nothing of this save stays and the previous rows are intact, in the database file itself
// by the time the error is thrown. A failure of the database is thrown as CardNotSaved,
// which says that the card was not saved and stays open, why (a full disk, a data folder
// or database that cannot be written, a database in use by another program, else the
// driver's text) and what to do with a journal still to be played back.
void SaveCard(Tdm& dm, int code, const std::vector<std::uint32_t>& endDiastolicFrames, const AngioSnapshot* angio,
              const IvusSnapshot* ivus);

// What holds a patient code: a card (its patient row), or what a deleted card left: rows
// that databases of earlier versions kept, and a frame folder that could not be removed
// or whose delete was stopped before it.
struct PatientCodeHolders {
    bool patientRow = false;
    QStringList tables;  // of ivus, angio, outerWall, innerWall: those with rows of the code
    bool folder = false; // patientData/<code> (or anything in its place)
    bool Free() const { return !patientRow && tables.isEmpty() && !folder; }
    // Only what a deleted card left holds it.
    bool Leftovers() const { return !patientRow && !Free(); }
};
PatientCodeHolders FindPatientCodeHolders(Tdm& dm, int code);

// True when a new card may not take `code`: a patient row has it, or rows or a frame
// folder of a deleted card with that code remain (a new card would inherit them).
bool PatientCodeInUse(Tdm& dm, int code);
// Why a new card may not take `code`, as the wizard tells it; empty when it may. A patient
// row: "The code number corresponds to another patient". What a deleted card left (rows
// kept by databases of earlier versions, a frame folder that could not be removed): the
// text names it, with the database file and the tables, or the folder.
QString PatientCodeRefusal(Tdm& dm, int code);
// The same for holders already found.
QString PatientCodeRefusal(Tdm& dm, int code, const PatientCodeHolders& holders);
// What a deleted card left with the code, named as PatientCodeRefusal names it ("its frame
// folder <folder> and its rows in the tables ivus, angio of the database <file>").
QString LeftoversText(Tdm& dm, int code, const PatientCodeHolders& holders);

// Removes what a deleted card left with `code` (no patient row has it): its ivus, angio,
// outerWall and innerWall rows in one transaction (all or nothing; throws DatabaseError),
// then its frame folder as a delete removes it. Returns what of the folder could not be
// removed.
std::vector<RemovalFailure> RemoveCardLeftovers(Tdm& dm, int code);

// Removes the frame folder of the card `code` (patientData/<code>) as RemoveCardFolder
// does; returns what of it could not be removed.
std::vector<RemovalFailure> RemovePatientFolder(int code);

// The lines that name what of a frame folder could not be removed, each with the system's
// reason: the first 20, then "and K more.".
QString RemovalFailuresText(const std::vector<RemovalFailure>& left);

// The code a user typed for a new card: a whole number from 0 to 2147483647, written with
// or without leading zeros and a "+" (one code either way). Empty, with `refusal` saying
// why, for anything else: text that is not a whole number, a number past that range, and
// negative numbers, which the workstation keeps for "no card".
std::optional<int> TypedPatientCode(const QString& text, QString& refusal);

// The patient code a stored `code` value stands for, when it is exactly a whole number
// that fits `int` (a code, its folder's name); empty for anything else a hand-edited
// database may hold ("..", 7.5, "8abc").
std::optional<int> ExactPatientCode(const QVariant& code);

// Deletes the card whose patient row has the `id` and the stored `code`: that row and the
// card's ivus, angio, outerWall and innerWall rows, in one transaction (all or nothing;
// throws DatabaseError). The frame folder is the caller's to remove afterwards.
void DeleteCardRows(Tdm& dm, const QVariant& id, const QVariant& code);
// Who asked for a delete, for what to do next: the cards list (delete again), or the
// wizard's removal of what a deleted card left (Next offers it again).
enum class DeleteAskedBy { CardsList, Wizard };
// `what` ("The card of patient 60 was not deleted, and nothing of it was removed") and why
// that delete (of a card, or of what a deleted card left) could not be done: the disk that
// is full, what cannot be written or the database in use by another program, with what to
// do next, else the driver's text; then what to do with a journal that is still to be
// played back.
QString DeleteFailureText(Tdm& dm, const QString& what, const DatabaseError& error,
                          DeleteAskedBy askedBy = DeleteAskedBy::CardsList);
