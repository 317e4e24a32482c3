#pragma once

// A second strict JSON reader, RapidJSON's, independent of the program's, for differential checks:
// the root object's members and the members of its `user` object, each with its kind, presence and
// text (a string's value, a number's lexeme).
//
//   const ReferenceObject reference = read_reference(utf8);
//   if (reference.accepted) ... reference.members.value(QStringLiteral("token")).text ...

#include "account/json_value.h"

#include <optional>
#include <QByteArray>
#include <QHash>
#include <QString>

struct ReferenceValue
{
    JsonValue::Type type = JsonValue::Type::Undefined;
    bool present = false;
    // A string's value; a number's lexeme.
    QString text;
    bool integer_lexeme = false;
};

struct ReferenceObject
{
    bool accepted = false;
    // Nested deeper than the program's limit, or a number beyond a double, which this reader refuses
    // although it is JSON: no verdict.
    bool no_verdict = false;
    QHash<QString, ReferenceValue> members;
    QHash<QString, ReferenceValue> user_members;
};

ReferenceObject read_reference(const QByteArray &utf8);

// The program's reading of one member against the reference's: kind, presence, and every text value
// and whole-number lexeme unchanged.
void check_member(const JsonValue &read, const ReferenceValue &reference);

// Both readers agree on the whole object: whether it is one, and each member the reference saw.
void check_against_reference(const std::optional<JsonValue> &read, const QByteArray &utf8);
