// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "server/database.h"
#include "server/reg_commit.h"
#include "server/registration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace storetest {

constexpr int kDemoPatients = 300;

/// A fresh copy of one demo database (built once per run) for each test.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    server::Database& db() { return *mDb; }
    /// The test's one writer; db() writes through it as a server's connections do.
    server::CommitQueue& writer() { return *mWriter; }
    server::ProcResult call(const std::string& name, const std::vector<xwb::Param>& params);
    server::ProcResult call(const std::string& name, const std::string& value);
    /// Lines of an Array answer; fails the test for any other kind.
    std::vector<std::string> lines(const std::string& name, const std::vector<xwb::Param>& params);
    std::vector<std::string> lines(const std::string& name, const std::string& value);
    /// A "QZ REG SAVE" with the given lines under subscripts 1, 2, ...
    std::vector<std::string> save(const std::vector<std::string>& entries);
    /// A save that must be refused (an error reply); returns the refusal text.
    std::string refusedSave(const std::vector<std::string>& entries);
    std::int64_t count(const std::string& sql);
    std::string text(const std::string& sql);

    std::string mPath;
    std::unique_ptr<server::CommitQueue> mWriter;
    std::unique_ptr<server::Database> mDb;
    server::UserInfo mUser;
    server::RegSession mSession;
};

/// A StoreTest that starts on the registration form over the demo store's first patient.
class FirstPatientTest : public StoreTest {
protected:
    void SetUp() override;

    std::string mKey, mName, mHrn, mSex, mDob, mSsn;
};

/// One save-list line: "caption^field^value^patient".
std::string field(const std::string& caption, const std::string& ref, const std::string& value, const std::string& key);
bool has(const std::string& text, const std::string& part);

xwb::Param literal(const std::string& value);
xwb::Param list(const std::vector<std::pair<std::string, std::string>>& entries);
/// Path of the shared demo database, created on first use.
const std::string& demoTemplate();
/// A unique temporary file name.
std::string tempPath(const std::string& stem);

} // namespace storetest
