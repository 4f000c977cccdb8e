// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// "QZ REG SAVE": the save list in, one transaction, lines for the clerk out.
#include "server/database.h"
#include "server/reg_audit.h"
#include "server/reg_commit.h"
#include "server/reg_dictionary.h"
#include "server/reg_duplicates.h"
#include "server/reg_loaded.h"
#include "server/reg_patients.h"
#include "server/reg_procs.h"
#include "server/reg_refusal.h"
#include "server/reg_save_list.h"
#include "server/reg_text.h"
#include "server/reg_values.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <optional>
#include <set>

namespace server {

namespace {

    // Raised while checking the list or writing it; the transaction then rolls back.
    struct Refusal {
        std::string text;
        bool whole = false; // sent as it is, without "Not saved: ... Nothing was changed." around it
    };

    // A refusal goes back as an error reply, not as answer lines: the client clears the form after showing a
    // save's answer, so plain lines would throw away everything the clerk typed; an error keeps the form.
    // The refusal travels in a segment of at most 255 bytes: a long reason (one quoting a long value) is
    // cut, never the ending that tells the clerk that nothing was kept.
    ProcResult notSaved(const std::string& reason)
    {
        constexpr std::size_t kSegment = 255;
        const std::string head = "Not saved: ";
        const std::string tail = " Nothing was changed.";
        std::string text = reason;
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = ' ';
        if (head.size() + text.size() + 1 + tail.size() > kSegment) // 1: the full stop
            text = text.substr(0, kSegment - head.size() - tail.size() - 3) + "...";
        else if (!text.empty() && text.back() != '.')
            text += '.';
        return refusedResult(head + text + tail);
    }

    std::string describe(const PatientRow& patient) { return patient.name + " (" + patient.hrn + ")"; }

    class Audit {
    public:
        Audit(Database& db, std::int64_t duz, std::string at)
            : mDb(db)
            , mDuz(duz)
            , mAt(std::move(at))
        {
        }
        void add(std::int64_t patient, const std::string& field, const std::optional<std::string>& oldValue,
            const std::string& newValue, const char* action)
        {
            CachedStatement insert
                = mDb.cached("INSERT INTO audit (at, duz, patient, field, old, new, action) VALUES (?,?,?,?,?,?,?)");
            insert->bind(1, mAt);
            insert->bind(2, mDuz);
            insert->bind(3, patient);
            insert->bind(4, field);
            if (oldValue)
                insert->bind(5, *oldValue);
            else
                insert->bind(5);
            insert->bind(6, newValue);
            insert->bind(7, action);
            insert->exec();
        }

    private:
        Database& mDb;
        std::int64_t mDuz;
        std::string mAt;
    };

    struct Checked {
        const FieldDef* field = nullptr;
        std::string stored;
    };

    std::string checkedValue(Database& db, const FieldDef& field, const std::string& text, const CivilDate& today)
    {
        auto value = storedValue(db, field, text, today);
        if (!value)
            throw Refusal { value.error() };
        return value.value();
    }

    // A few entries of a reference list, to show a refused clerk what the list holds.
    std::string listSample(Database& db, const std::string& root)
    {
        CachedStatement count = db.cached("SELECT COUNT(*) FROM pointer_entries WHERE root = ?");
        count->bind(1, root);
        const std::int64_t total = count->executeStep() ? count->getColumn(0).getInt64() : 0;
        count->reset();
        if (total == 0)
            return "its reference list is empty on this server";
        CachedStatement first = db.cached("SELECT entry FROM pointer_entries WHERE root = ? ORDER BY id LIMIT 3");
        first->bind(1, root);
        std::string sample;
        while (first->executeStep())
            sample += (sample.empty() ? "" : ", ") + lineSafe(first->getColumn(0).getString());
        first->reset();
        return "it takes one of the " + std::to_string(total) + " entries of its reference list, such as " + sample;
    }

    // What a refused value's field accepts, for the kinds whose refusal does not say it already.
    std::string whatItTakes(Database& db, const FieldDef& field)
    {
        if (field.kind == FieldKind::Pointer)
            return "; " + listSample(db, field.root);
        if (field.kind == FieldKind::Date)
            return "; it takes a date such as 1/2/1960, JAN 2,1960, T or T-3";
        if (field.kind == FieldKind::SetOfCodes) {
            std::string choices;
            for (const auto& [code, meaning] : field.codeList)
                choices += (choices.empty() ? "" : ", ") + meaning;
            return "; it takes " + choices;
        }
        return {};
    }

    std::string checkedPointer(Database& db, const char* root, const char* what, const std::string& text)
    {
        if (trim(text).empty())
            return {};
        auto entry = findPointerEntry(db, root, text);
        if (!entry)
            throw Refusal { "insurance " + std::string(what) + " \"" + text + "\" is not an entry of its list; "
                + listSample(db, root) };
        return *entry;
    }

    // The guarantor by the text the form offers (or its code), stored as that text.
    std::string checkedGuarantor(const Dictionary& dictionary, const std::string& text)
    {
        const std::string wanted = upper(trim(text));
        if (wanted.empty())
            return {};
        const FieldDef* whose = dictionary.find("2.312;6");
        std::string choices;
        if (whose != nullptr)
            for (const auto& [code, meaning] : whose->codeList) {
                if (upper(meaning) == wanted || upper(code) == wanted)
                    return upper(meaning);
                choices += (choices.empty() ? "" : ", ") + meaning;
            }
        throw Refusal { "insurance guarantor \"" + text + "\" is not one of its choices; it takes " + choices };
    }

    std::string checkedText(const std::string& text, const char* what, std::size_t limit)
    {
        std::string value = trim(text);
        if (value.size() > limit)
            throw Refusal { "insurance " + std::string(what) + " takes at most " + std::to_string(limit)
                + " characters" };
        if (value.find('"') != std::string::npos)
            throw Refusal { "insurance " + std::string(what) + ": double quotes are not allowed in a value" };
        for (char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                throw Refusal { "insurance " + std::string(what) + " may not hold control characters" };
        return value;
    }

    std::string checkedDate(const std::string& text, const char* what, const CivilDate& today)
    {
        if (trim(text).empty())
            return {};
        auto date = parseDate(text, today);
        if (!date)
            throw Refusal { "insurance " + std::string(what) + ": " + date.error() };
        return date.value();
    }

    struct Outcome {
        std::int64_t patient = 0;
        bool created = false;
        int changed = 0;
        int entries = 0;
        int policies = 0;
        int emptyBlocks = 0;
        std::map<std::string, std::string> written; // field reference -> stored value, of the patient's fields
    };

    class SaveRun {
    public:
        SaveRun(Database& database, const UserInfo& user, RegSession& session, const SaveList& list,
            std::optional<std::set<std::int64_t>> registerAnyway = std::nullopt)
            : mDatabase(database)
            , mDb(database.db())
            , mDictionary(database.dictionary())
            , mUser(user)
            , mSession(session)
            , mList(list)
            , mToday(localToday())
            , mNow(utcTimestamp())
            , mAudit(database, user.duz, mNow)
            , mRegisterAnyway(std::move(registerAnyway))
        {
        }

        Outcome run()
        {
            std::optional<PatientRow> patient = fieldPatient();
            if (!mList.fields.empty())
                patient = saveFields(patient);
            if (!mList.entries.empty() || !mList.insurance.empty() || !mEchoes.empty()) {
                if (!patient && mSession.lastPatient > 0)
                    patient = findPatient(mDatabase, mSession.lastPatient);
                if (!patient)
                    throw Refusal { "these entries belong to no patient; select or register the patient first" };
                saveEntries(*patient);
                saveInsurance(*patient);
            }
            if (patient) {
                mOutcome.patient = patient->id;
                mPatient = *patient;
                CachedStatement touch = mDatabase.cached("UPDATE patients SET updated_at = ? WHERE id = ?");
                touch->bind(1, mNow);
                touch->bind(2, patient->id);
                touch->exec();
                rememberLastPatient(mDatabase, mUser.duz, patient->id);
            }
            return mOutcome;
        }

        const PatientRow& patient() const { return mPatient; }

    private:
        std::optional<PatientRow> fieldPatient()
        {
            std::optional<std::string> key;
            for (const FieldLine& line : mList.fields) {
                if (key && *key != line.patientKey)
                    throw Refusal { "the field lines name different patients" };
                key = line.patientKey;
            }
            if (!key || trim(*key).empty())
                return std::nullopt;
            std::int64_t id = parsePatientKey(*key);
            std::optional<PatientRow> patient = id > 0 ? findPatient(mDatabase, id) : std::nullopt;
            if (!patient)
                throw Refusal { "no patient has the key " + *key };
            return patient;
        }

        std::optional<PatientRow> saveFields(std::optional<PatientRow> patient)
        {
            std::set<std::string> entrySubfiles;
            for (const EntryLine& entry : mList.entries)
                entrySubfiles.insert(entry.subfile);
            std::vector<Checked> values;
            std::set<std::string> seen;
            std::vector<std::string> reasons;
            std::set<std::string> refused;
            for (const FieldLine& line : mList.fields) {
                const FieldDef& field = *line.field;
                if (!seen.insert(field.ref()).second)
                    throw Refusal { field.name + " was sent twice" };
                if (field.topLevel() && field.number == kFieldInsurance) {
                    // The box shows the first company; the policies themselves come as insurance blocks.
                    if (mList.insurance.empty() && !trim(line.value).empty())
                        mEchoes.push_back(
                            Checked { &field, checkedPointer(mDatabase, "DIC(36,", "company", line.value) });
                    continue;
                }
                if (field.kind == FieldKind::Multiple) {
                    // The box echoes a value of the last entry made in the dialog; the entry lines carry it whole.
                    if (entrySubfiles.count(field.subfile) != 0 || trim(line.value).empty())
                        continue;
                    std::vector<const FieldDef*> subs = mDictionary.subfields(field.subfile);
                    if (subs.empty())
                        throw Refusal { field.name + " has no sub-fields that this server can store" };
                    mEchoes.push_back(Checked { &field, checkedValue(mDatabase, *subs.front(), line.value, mToday) });
                    continue;
                }
                // Every refused value is reported at once, so the clerk can mend them all before saving again.
                auto value = storedValue(mDatabase, field, line.value, mToday);
                // A birth date kept with a time of day from before times were refused saves back as it is.
                if (!value && patient && field.topLevel() && field.number == kFieldDob) {
                    auto reading = parseDate(line.value, mToday);
                    if (reading && reading.value() == patient->dob)
                        value = reading;
                }
                if (!value) {
                    reasons.push_back(value.error());
                    refused.insert(field.ref());
                    continue;
                }
                values.push_back(Checked { &field, value.value() });
            }

            auto valueOf = [&](const char* ref) -> const Checked* {
                for (const Checked& value : values)
                    if (value.field->number == ref)
                        return &value;
                return nullptr;
            };
            if (!patient) {
                std::string missing;
                for (const char* ref : { kFieldName, kFieldSex, kFieldDob, kFieldSsn }) {
                    const Checked* value = valueOf(ref);
                    const FieldDef* identity = mDictionary.find(ref);
                    if (identity != nullptr && refused.count(identity->ref()) != 0)
                        continue; // already named with its reason
                    if (value == nullptr || value->stored.empty()) {
                        const FieldDef* field = mDictionary.find(ref);
                        missing += (missing.empty() ? "" : ", ") + (field ? field->name : std::string(ref));
                    }
                }
                if (!missing.empty())
                    reasons.push_back(
                        "a new patient needs NAME, SEX, DATE OF BIRTH and SOCIAL SECURITY NUMBER; missing: " + missing);
            } else {
                for (const char* ref : { kFieldName, kFieldSex, kFieldDob, kFieldSsn })
                    if (const Checked* value = valueOf(ref); value != nullptr && value->stored.empty())
                        reasons.push_back(value->field->name + " may not be emptied");
            }
            if (const Checked* ssn = valueOf(kFieldSsn)) {
                std::optional<PatientRow> holder = findPatientBySsn(mDatabase, ssn->stored);
                if (holder && (!patient || holder->id != patient->id))
                    reasons.push_back("SOCIAL SECURITY NUMBER " + formatSsn(ssn->stored) + " is already on file for "
                        + describe(*holder));
            }
            if (patient) {
                bool conflict = false;
                for (const Checked& value : values) {
                    const std::string old = storedFieldValue(mDatabase, *patient, *value.field);
                    if (old == value.stored)
                        continue;
                    if (auto lost = lostUpdate(mDatabase, mSession, patient->id, *value.field, old)) {
                        reasons.push_back(*lost);
                        conflict = true;
                    }
                }
                if (conflict)
                    reasons.emplace_back("select the patient again to see what is on file");
            }
            if (!reasons.empty())
                throw Refusal { joinReasons(reasons) };
            if (!patient)
                checkDuplicates(valueOf(kFieldName)->stored, valueOf(kFieldSex)->stored, valueOf(kFieldDob)->stored);

            if (!patient) {
                patient = createPatient(valueOf(kFieldName)->stored, valueOf(kFieldSex)->stored,
                    valueOf(kFieldDob)->stored, valueOf(kFieldSsn)->stored);
                mOutcome.created = true;
                if (!mConfirmed.empty())
                    auditRegisteredAnyway(mDatabase, mUser.duz, patient->id, "possible duplicate of " + mConfirmed);
                for (const char* ref : { kFieldName, kFieldSex, kFieldDob, kFieldSsn }) {
                    const Checked* value = valueOf(ref);
                    mOutcome.written[value->field->ref()] = value->stored;
                    mAudit.add(patient->id, value->field->ref(), std::nullopt, value->stored, "new patient");
                    ++mOutcome.changed;
                }
            }
            for (const Checked& value : values) {
                const FieldDef& field = *value.field;
                bool identity = field.number == kFieldName || field.number == kFieldSex || field.number == kFieldDob
                    || field.number == kFieldSsn;
                if (mOutcome.created && identity)
                    continue;
                std::string old = storedFieldValue(mDatabase, *patient, field);
                if (old == value.stored)
                    continue;
                writeValue(*patient, field, value.stored);
                mOutcome.written[field.ref()] = value.stored;
                mAudit.add(patient->id, field.ref(), old.empty() ? std::nullopt : std::optional<std::string>(old),
                    value.stored, mOutcome.created ? "new patient" : "edit");
                ++mOutcome.changed;
            }
            return findPatient(mDatabase, patient->id);
        }

        // A patient of the same name, sex and birth day is on file: registered only when the clerk has seen
        // every such patient the refusal lists and confirmed; the confirmation is audited.
        void checkDuplicates(const std::string& name, const std::string& sex, const std::string& dob)
        {
            const std::vector<PatientRow> candidates = findPossibleDuplicates(mDatabase, name, sex, dob);
            if (candidates.empty())
                return;
            DuplicateRefusal refusal = duplicateRefusal(candidates);
            if (!mRegisterAnyway || !confirmedAll(refusal, *mRegisterAnyway))
                throw Refusal { refusal.text, true };
            for (const PatientRow& candidate : candidates)
                mConfirmed += (mConfirmed.empty() ? "" : ", ") + candidate.hrn;
        }

        PatientRow createPatient(
            const std::string& name, const std::string& sex, const std::string& dob, const std::string& ssn)
        {
            std::int64_t id = mDb.execAndGet("SELECT IFNULL(MAX(id), 0) + 1 FROM patients").getInt64();
            const std::string hrn = formatHrn(id);
            SQLite::Statement insert(mDb,
                "INSERT INTO patients (id, hrn, name, name_key, sex, dob, ssn, created_at, "
                "updated_at) VALUES (?,?,?,?,?,?,?,?,?)");
            insert.bind(1, id);
            insert.bind(2, hrn);
            insert.bind(3, name);
            insert.bind(4, name);
            insert.bind(5, sex);
            insert.bind(6, dob);
            insert.bind(7, ssn);
            insert.bind(8, mNow);
            insert.bind(9, mNow);
            insert.exec();
            return *findPatient(mDatabase, id);
        }

        void writeValue(const PatientRow& patient, const FieldDef& field, const std::string& stored)
        {
            const char* column = nullptr;
            if (field.number == kFieldName)
                column = "name = ?1, name_key = ?1";
            else if (field.number == kFieldSex)
                column = "sex = ?1";
            else if (field.number == kFieldDob)
                column = "dob = ?1";
            else if (field.number == kFieldSsn)
                column = "ssn = ?1";
            else if (field.number == kFieldPhone)
                column = "phone = ?1, phone_digits = ?3";
            if (column != nullptr) {
                CachedStatement update
                    = mDatabase.cached(std::string("UPDATE patients SET ") + column + " WHERE id = ?2");
                update->bind(1, stored);
                update->bind(2, patient.id);
                if (field.number == kFieldPhone)
                    update->bind(3, phoneKey(stored));
                update->exec();
                return;
            }
            if (stored.empty()) {
                SQLite::Statement remove(mDb, "DELETE FROM patient_values WHERE patient_id = ? AND field_id = ?");
                remove.bind(1, patient.id);
                remove.bind(2, field.id);
                remove.exec();
                return;
            }
            CachedStatement upsert = mDatabase.cached("INSERT INTO patient_values (patient_id, field_id, value) VALUES "
                                                      "(?,?,?) ON CONFLICT(patient_id, field_id) DO UPDATE SET value = "
                                                      "excluded.value");
            upsert->bind(1, patient.id);
            upsert->bind(2, field.id);
            upsert->bind(3, stored);
            upsert->exec();
        }

        std::int64_t addEntry(const PatientRow& patient, const FieldDef& multiple)
        {
            CachedStatement insert
                = mDatabase.cached("INSERT INTO multiple_entries (patient_id, field_id, created_at) VALUES (?,?,?)");
            insert->bind(1, patient.id);
            insert->bind(2, multiple.id);
            insert->bind(3, mNow);
            insert->exec();
            ++mOutcome.entries;
            return mDb.getLastInsertRowid();
        }

        void addEntryValue(
            const PatientRow& patient, std::int64_t entry, const FieldDef& sub, const std::string& stored)
        {
            CachedStatement insert
                = mDatabase.cached("INSERT INTO multiple_values (entry_id, field_id, value) VALUES (?,?,?)");
            insert->bind(1, entry);
            insert->bind(2, sub.id);
            insert->bind(3, stored);
            insert->exec();
            mAudit.add(patient.id, sub.ref(), std::nullopt, stored, "add entry");
            ++mOutcome.changed;
        }

        void saveEntries(const PatientRow& patient)
        {
            for (const EntryLine& line : mList.entries) {
                std::vector<Checked> values;
                bool hasFirst = false;
                for (const auto& [sub, text] : line.values) {
                    if (sub->kind == FieldKind::Multiple)
                        throw Refusal { sub->name + " cannot be stored from an entry line" };
                    auto checked = storedValue(mDatabase, *sub, text, mToday);
                    if (!checked)
                        throw Refusal { line.multiple->name + " entry: " + checked.error()
                            + whatItTakes(mDatabase, *sub) };
                    std::string stored = checked.value();
                    if (stored.empty())
                        continue;
                    hasFirst = hasFirst || sub->number == ".01";
                    values.push_back(Checked { sub, stored });
                }
                if (!hasFirst) {
                    std::vector<const FieldDef*> subs = mDictionary.subfields(line.subfile);
                    throw Refusal { "an entry of " + line.multiple->name + " needs "
                        + (subs.empty() ? std::string(".01") : subs.front()->name) };
                }
                std::int64_t entry = addEntry(patient, *line.multiple);
                for (const Checked& value : values)
                    addEntryValue(patient, entry, *value.field, value.stored);
            }
            for (const Checked& echo : mEchoes) {
                if (echo.field->number == kFieldInsurance)
                    continue;
                std::vector<const FieldDef*> subs = mDictionary.subfields(echo.field->subfile);
                // The box shows the entry added last: typing that again, or a value on file, adds nothing.
                if (hasEntry(patient, *echo.field, *subs.front(), echo.stored))
                    continue;
                std::int64_t entry = addEntry(patient, *echo.field);
                addEntryValue(patient, entry, *subs.front(), echo.stored);
            }
        }

        bool hasEntry(
            const PatientRow& patient, const FieldDef& multiple, const FieldDef& first, const std::string& value)
        {
            CachedStatement query = mDatabase.cached("SELECT 1 FROM multiple_entries e JOIN multiple_values v ON "
                                                     "v.entry_id = e.id AND v.field_id = ? WHERE e.patient_id = ? "
                                                     "AND e.field_id = ? AND v.value = ? COLLATE NOCASE LIMIT 1");
            query->bind(1, first.id);
            query->bind(2, patient.id);
            query->bind(3, multiple.id);
            query->bind(4, value);
            const bool found = query->executeStep();
            query->reset();
            return found;
        }

        bool hasPolicyOf(const PatientRow& patient, const std::string& company)
        {
            CachedStatement query
                = mDatabase.cached("SELECT 1 FROM insurance_policies WHERE patient_id = ? AND company = ? LIMIT 1");
            query->bind(1, patient.id);
            query->bind(2, company);
            const bool found = query->executeStep();
            query->reset();
            return found;
        }

        void saveInsurance(const PatientRow& patient)
        {
            std::vector<std::map<std::string, std::string>> policies;
            for (const InsuranceBlock& block : mList.insurance) {
                std::map<std::string, std::string> p;
                p["company"] = checkedPointer(mDatabase, "DIC(36,", "company", block.value("InsCo"));
                p["group_plan"] = checkedText(block.value("GrpPlan"), "group plan", 30);
                p["policy_number"] = checkedText(block.value("Policy#"), "policy number", 30);
                p["plan_type"] = checkedPointer(mDatabase, "IBE(355.1,", "type of plan", block.value("PlanType"));
                p["coverage"] = checkedPointer(mDatabase, "IBE(355.2,", "type of coverage", block.value("TypeCov"));
                p["effective_date"] = checkedDate(block.value("EffDate"), "effective date", mToday);
                p["expiration_date"] = checkedDate(block.value("ExpDate"), "expiration date", mToday);
                p["signature_on_file"] = upper(block.value("SigonFile"));
                p["employer"] = checkedText(block.value("Employer"), "employer", 35);
                p["billing_address1"] = checkedText(block.value("BillingAddr"), "billing address", 35);
                p["billing_address2"] = checkedText(block.value("BillAddr2"), "billing address (cont)", 35);
                p["billing_city"] = checkedText(block.value("BillCity"), "billing city", 30);
                p["billing_county"] = upper(checkedText(block.value("BillCntyProv"), "billing county", 30));
                p["billing_state"] = checkedPointer(mDatabase, "DIC(5,", "billing state", block.value("BillState"));
                p["guarantor"] = checkedGuarantor(mDictionary, block.value("Guarantor"));
                std::string zip = trim(block.value("BillPostalCode"));
                std::string zipDigits = digitsOf(zip);
                if (!zip.empty()
                    && (zip.find_first_not_of("0123456789- ") != std::string::npos
                        || (zipDigits.size() != 5 && zipDigits.size() != 9)))
                    throw Refusal { "insurance postal code \"" + zip + "\" is not a ZIP code" };
                p["billing_zip"] = zipDigits;
                bool empty = true;
                for (const auto& [column, value] : p)
                    if (!value.empty() && column != "effective_date")
                        empty = false;
                if (empty) {
                    // The form appends a block even when nothing was filled in; there is nothing to keep.
                    ++mOutcome.emptyBlocks;
                    continue;
                }
                if (p["company"].empty())
                    throw Refusal { "an insurance policy needs its insurance company" };
                if (p["effective_date"].size() == 10 && p["expiration_date"].size() == 10
                    && p["expiration_date"] < p["effective_date"])
                    throw Refusal { "the insurance expiration date is before its effective date" };
                policies.push_back(std::move(p));
            }
            for (const Checked& echo : mEchoes)
                if (echo.field->number == kFieldInsurance && !hasPolicyOf(patient, echo.stored))
                    policies.push_back({ { "company", echo.stored } });

            for (auto& p : policies) {
                std::string columns;
                std::string marks;
                for (const auto& [column, value] : p) {
                    columns += column + ", ";
                    marks += "?, ";
                }
                // The columns are the same for every block, so one prepared statement serves them all.
                CachedStatement insert = mDatabase.cached("INSERT INTO insurance_policies (" + columns
                    + "patient_id, created_at) VALUES (" + marks + "?, ?)");
                int index = 0;
                for (const auto& [column, value] : p)
                    insert->bind(++index, value);
                insert->bind(++index, patient.id);
                insert->bind(++index, mNow);
                insert->exec();
                ++mOutcome.policies;
                for (const auto& [column, value] : p)
                    if (!value.empty()) {
                        mAudit.add(patient.id, "insurance " + column, std::nullopt, value, "add insurance");
                        ++mOutcome.changed;
                    }
            }
        }

        Database& mDatabase;
        SQLite::Database& mDb;
        const Dictionary& mDictionary;
        const UserInfo& mUser;
        RegSession& mSession;
        const SaveList& mList;
        CivilDate mToday;
        std::string mNow;
        Audit mAudit;
        std::vector<Checked> mEchoes; // values typed into a multiple's or the insurance field's own box
        Outcome mOutcome;
        PatientRow mPatient;
        std::optional<std::set<std::int64_t>> mRegisterAnyway; // the candidates the clerk saw and confirmed
        std::string mConfirmed; // their ID/HRNs, for the audit
    };

    // A refused save is audited on its own, since its own changes were rolled back. The patient is the one the
    // field lines name, else the session's.
    void auditRefusal(Database& database, const UserInfo& user, const RegSession& session, const SaveList* list,
        const std::string& why)
    {
        const std::int64_t patient = list == nullptr || list->fields.empty()
            ? session.lastPatient
            : parsePatientKey(list->fields.front().patientKey);
        runWrite(database, [duz = user.duz, patient, why](Database& writer) {
            auditRefusedSave(writer, duz, patient, why);
            return true;
        });
    }

    std::string plural(int count, const char* one, const char* many)
    {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    }

} // namespace

ProcResult regSave(Database& database, const UserInfo& user, RegSession& session, const std::vector<xwb::Param>& params)
{
    xwb::Param param = params.empty() ? xwb::Param {} : params.front();
    std::optional<std::set<std::int64_t>> registerAnyway = takeRegisterAnyway(param);
    auto list = parseSaveList(database.dictionary(), param);
    if (!list) {
        auditRefusal(database, user, session, nullptr, list.error());
        return notSaved(list.error());
    }
    if (list.value().empty())
        return arrayResult({ "Nothing to save: no field was changed." });
    try {
        Outcome outcome;
        PatientRow patient;
        std::string refusal;
        bool whole = false;
        const SaveList& saveList = list.value();
        // Runs on the writer's connection, inside the shared transaction, while this session waits.
        bool kept = runWrite(database, [&](Database& writer) {
            try {
                SaveRun run(writer, user, session, saveList, registerAnyway);
                outcome = run.run();
                patient = run.patient();
                return true;
            } catch (const Refusal& refused) {
                refusal = refused.text;
                whole = refused.whole;
                return false;
            }
        });
        if (!kept) {
            auditRefusal(database, user, session, &saveList, refusal);
            return whole ? refusedResult(refusal) : notSaved(refusal);
        }
        session.lastPatient = outcome.patient;
        noteSaved(session, outcome.patient, outcome.written, outcome.created);
        std::vector<std::string> lines;
        if (outcome.created)
            lines.push_back("New patient registered: " + lineSafe(describe(patient)) + ".");
        else
            lines.push_back("Saved for " + lineSafe(describe(patient)) + ".");
        if (outcome.changed == 0 && outcome.entries == 0 && outcome.policies == 0)
            lines.emplace_back("No value was different from what is on file.");
        else
            lines.push_back(plural(outcome.changed, "value", "values") + " written, "
                + plural(outcome.entries, "entry", "entries") + " and "
                + plural(outcome.policies, "insurance policy", "insurance policies") + " added.");
        if (outcome.emptyBlocks > 0)
            lines.emplace_back("An insurance block with nothing filled in was left out.");
        return arrayResult(std::move(lines));
    } catch (const SQLite::Exception& error) {
        return notSaved(faultRefusal("QZ REG SAVE", error.what()));
    }
}

} // namespace server
