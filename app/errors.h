// Exceptions of the application shell. They surface in the event handlers, where
// RunGuarded (app/prompter.h) shows their text in the application's error dialog.
#pragma once

#include <stdexcept>
#include <string>

// A statement failed or there is no database connection. The text is the driver's; the
// code SQLite's result code of the failure (0 when there is none, as without a connection).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& text, int code = 0) : std::runtime_error(text), code_(code) {}
    int Code() const noexcept { return code_; }
    // The write ran out of room: SQLite's SQLITE_FULL (the disk of the database is full).
    bool DiskFull() const noexcept { return (code_ & 0xff) == kSqliteFull; }

    static constexpr int kSqliteFull = 13;

private:
    int code_ = 0;
};

// A text that should hold a number (or a point-list text) does not: ConversionError, shared
// with the Qt-free readers of stored records.
#include "study/conversion_error.h"

// An index past the end of a list (for example a wall row of a frame the card does not have).
class ListIndexError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};
