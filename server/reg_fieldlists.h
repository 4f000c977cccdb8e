// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace server {

struct Dictionary;
struct FieldDef;

/// "CITY(.114):DEMOG" for a field of the patient, " SF ALIAS(.01;2.01):" for a field of a sub-file.
std::string fieldListLine(const FieldDef& field);

/// The form field a field-list line stands for: the field itself, or for a sub-file's line the multiple
/// that owns it (a sub-field is entered through its multiple). nullptr for a line this server did not
/// send (unknown number, another field's name).
const FieldDef* fieldOfListLine(const Dictionary& dictionary, const std::string& line);

/// The form fields of field-list lines, in order; a multiple followed by its own sub-file's lines gives
/// one field. Sets `bad` to the first line that names no field and returns what came before it.
std::vector<const FieldDef*> fieldsOfListLines(
    const Dictionary& dictionary, const std::vector<std::string>& lines, std::string& bad);

} // namespace server
