// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "xwb/message.h"
#include "xwb/result.h"

namespace server {

struct Dictionary;
struct FieldDef;

/// "caption^field reference^value^patient key": one changed field.
struct FieldLine {
    std::string subscript;
    const FieldDef* field = nullptr;
    std::string value;
    std::string patientKey;
};

/// "CAPTION(subfile;field):value^..." : one new entry of a multiple, made in the multiple-field dialog.
struct EntryLine {
    std::string subscript;
    const FieldDef* multiple = nullptr;
    std::string subfile;
    std::vector<std::pair<const FieldDef*, std::string>> values;
};

/// The lines from "[Insurance]" to "[EndInsurance]": one policy, its values by tag.
struct InsuranceBlock {
    std::string subscript;
    std::map<std::string, std::string> values;
    std::string value(const std::string& tag) const;
};

struct SaveList {
    std::vector<FieldLine> fields;
    std::vector<EntryLine> entries;
    std::vector<InsuranceBlock> insurance;
    bool empty() const { return fields.empty() && entries.empty() && insurance.empty(); }
};

/// Reads the save list in subscript order. Refuses (with a text for the clerk) any line whose pieces
/// don't fit its kind: a field line that is not exactly four pieces or names an unknown field or another
/// field's caption, an entry line with a piece that is not "CAPTION(ref):value" or pieces of two multiples,
/// an insurance line of an unknown tag or the wrong fixed pieces, a block left open. Empty lines (an entry
/// added without any value) are skipped. Never throws.
xwb::Result<SaveList> parseSaveList(const Dictionary& dictionary, const xwb::Param& list);

} // namespace server
