// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace server {

/// What a field holds, read from its FileMan type specifier.
enum class FieldKind { FreeText, Date, Number, SetOfCodes, Pointer, WordProcessing, Multiple, County };

/// The PATIENT file.
constexpr const char* kPatientFile = "2";

// Fields with columns of their own in the patients table.
constexpr const char* kFieldName = ".01";
constexpr const char* kFieldSex = ".02";
constexpr const char* kFieldDob = ".03";
constexpr const char* kFieldSsn = ".09";
constexpr const char* kFieldPhone = ".131";
/// The insurance multiple; its entries are the insurance policies.
constexpr const char* kFieldInsurance = ".3121";

struct FieldDef {
    std::int64_t id = 0;
    std::string file; // "2" or the sub-file number
    std::string number; // ".01"
    std::string name;
    std::string group;
    std::string fmType;
    std::string codes; // "M:MALE;F:FEMALE;"
    std::string root; // pointer root "DIC(5,"
    std::string help;
    bool required = false;
    std::string subfile; // the sub-file of a multiple
    FieldKind kind = FieldKind::FreeText;
    int maxLength = 245; // free text
    int digits = 15; // number: all digits
    int decimals = 0; // number: after the point
    std::vector<std::pair<std::string, std::string>> codeList; // code, text

    bool topLevel() const { return file == kPatientFile; }
    /// The field reference the client echoes back: ".01" on the PATIENT file, "2.01;.01" in a sub-file.
    std::string ref() const { return topLevel() ? number : file + ";" + number; }
};

struct Dictionary {
    std::vector<FieldDef> fields; // dictionary order
    std::unordered_map<std::string, std::size_t> byRef;
    std::unordered_map<std::int64_t, std::size_t> byId;
    std::unordered_map<std::string, std::vector<std::size_t>> bySubfile;
    std::unordered_map<std::string, std::size_t> ownerBySubfile;

    const FieldDef* find(const std::string& ref) const;
    const FieldDef* findById(std::int64_t id) const;
    /// The fields of a sub-file, in dictionary order; empty for an unknown one.
    std::vector<const FieldDef*> subfields(const std::string& subfile) const;
    /// The multiple that owns a sub-file, or nullptr.
    const FieldDef* owner(const std::string& subfile) const;
};

/// Reads the fields table. Throws SQLite::Exception.
std::shared_ptr<const Dictionary> loadDictionary(SQLite::Database& db);

/// Fills kind, limits and the code list of a field from its type specifier, name and root.
void classifyField(FieldDef& field);

/// The type descriptor the client builds from: "code:text;..." for a set of codes, the global root of a
/// pointer, "W" word processing, "D" date, "N" number, "F" free text, the sub-file number of a multiple.
std::string typeDescriptor(const FieldDef& field);

/// The number of sub-fields of a multiple, 0 for any other field.
int multipleCount(const Dictionary& dictionary, const FieldDef& field);

} // namespace server
