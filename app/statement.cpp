/*
 * Runs one named SQL text on the connection's database with named parameters, keeping every row of
 * a query in memory as QSqlRecord copies with a current position. Open reads all rows and marks
 * the statement active, while Execute runs SQL that returns no rows and gives the affected count.
 * Edit, SetField and Post form a one-row update cycle: changes are collected per column, shown at
 * once in the row copy, and written by a single UPDATE of the editable table keyed on the row's
 * "id". Field converts a value, reading null as zero or empty. Failures throw SqlFailure or
 * DatabaseError naming the statement.
 */
#include "app/statement.h"

#include "app/connection.h"
#include "app/errors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

int Field::AsInteger() const
{
    if (value_.isNull())
        return 0;
    bool ok = false;
    const int v = value_.toInt(&ok);
    if (!ok) {
        const double d = value_.toDouble(&ok);
        if (ok)
            return static_cast<int>(d);
        throw ConversionError("'" + value_.toString().toStdString() + "' is not a valid integer value");
    }
    return v;
}

double Field::AsFloat() const
{
    if (value_.isNull())
        return 0.0;
    bool ok = false;
    const double v = value_.toDouble(&ok);
    if (!ok)
        throw ConversionError("'" + value_.toString().toStdString() + "' is not a valid floating point value");
    return v;
}

QString Field::AsString() const
{
    if (value_.isNull())
        return {};
    return value_.toString();
}

Statement::Statement(Connection& connection, QString name, QString sql, QString editable_table)
    : connection_(connection), name_(std::move(name)), sql_(std::move(sql)),
      editable_table_(std::move(editable_table))
{
}

void Statement::Param(const QString& name, const QVariant& value) { params_[name] = value; }

void Statement::Prepare(QSqlQuery& q) const
{
    // Rows are read once in order and copied, so the query need not keep them for going back.
    q.setForwardOnly(true);
    if (!q.prepare(sql_))
        throw SqlFailure(q.lastError(), name_);
    // Parameters are stored without the colon and bound as ":name", so the SQL must use named
    // placeholders.
    for (const auto& [name, value] : params_)
        q.bindValue(QLatin1Char(':') + name, value);
}

void Statement::Open()
{
    // The state is reset before running, so a failed Open leaves no rows and an inactive
    // statement.
    rows_.clear();
    pos_ = 0;
    active_ = false;
    editing_ = false;
    QSqlQuery q(connection_.Database());
    Prepare(q);
    if (!q.exec())
        throw SqlFailure(q.lastError(), name_);
    while (q.next())
        rows_.push_back(q.record());
    // An error while stepping through rows shows only in lastError after next() returns false, so
    // it is checked after the loop.
    if (q.lastError().isValid())
        throw SqlFailure(q.lastError(), name_);
    q.finish();
    active_ = true;
}

int Statement::Execute()
{
    QSqlQuery q(connection_.Database());
    Prepare(q);
    if (!q.exec())
        throw SqlFailure(q.lastError(), name_);
    const int n = q.numRowsAffected();
    q.finish();
    return n;
}

void Statement::Close()
{
    rows_.clear();
    // Unlike Open, Close also drops the parameters, so they must be set again before reopening.
    params_.clear();
    edits_.clear();
    pos_ = 0;
    active_ = false;
    editing_ = false;
}

Field Statement::FieldByName(const QString& column) const
{
    // Also thrown for an empty result, where no row exists at position 0.
    if (pos_ >= rows_.size())
        throw DatabaseError(name_.toStdString() + ": no current record");
    const QSqlRecord& r = rows_[pos_];
    const int i = r.indexOf(column);
    if (i < 0)
        throw DatabaseError(name_.toStdString() + ": field '" + column.toStdString() + "' not found");
    return Field(r.value(i));
}

void Statement::Edit()
{
    if (editable_table_.isEmpty())
        throw DatabaseError(name_.toStdString() + ": the query cannot be modified");
    if (pos_ >= rows_.size())
        throw DatabaseError(name_.toStdString() + ": no current record to edit");
    editing_ = true;
    // Unposted changes of an earlier Edit are discarded.
    edits_.clear();
}

void Statement::SetField(const QString& column, const QVariant& value)
{
    if (!editing_)
        throw DatabaseError(name_.toStdString() + ": dataset not in edit mode");
    if (rows_[pos_].indexOf(column) < 0)
        throw DatabaseError(name_.toStdString() + ": field '" + column.toStdString() + "' not found");
    edits_[column] = value;
    // The row copy changes too, so FieldByName sees the new value before Post.
    rows_[pos_].setValue(column, value);
}

void Statement::Post()
{
    if (!editing_)
        throw DatabaseError(name_.toStdString() + ": dataset not in edit mode");
    editing_ = false;
    // With no field set, Post only leaves edit mode and writes nothing.
    if (edits_.empty())
        return;
    const QVariant id = rows_[pos_].value(QStringLiteral("id"));
    QStringList sets;
    int i = 0;
    // Placeholders are numbered in iteration order: changes to a and b give "a"=:v0,"b"=:v1, and
    // the binding loop below walks the same unchanged container in the same order.
    for (const auto& kv : edits_)
        sets << QStringLiteral("\"%1\"=:v%2").arg(kv.first).arg(i++);
    QSqlQuery q(connection_.Database());
    if (!q.prepare(QStringLiteral("UPDATE \"%1\" SET %2 WHERE id=:id").arg(editable_table_, sets.join(QLatin1Char(',')))))
        throw SqlFailure(q.lastError(), name_);
    i = 0;
    for (const auto& kv : edits_)
        q.bindValue(QStringLiteral(":v%1").arg(i++), kv.second);
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec())
        throw SqlFailure(q.lastError(), name_);
    edits_.clear();
}
