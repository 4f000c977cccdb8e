// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "server/configfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using Words = std::vector<std::string>;

std::string writeFile(const std::string& text)
{
    static int counter = 0;
    std::string path = (std::filesystem::temp_directory_path()
        / ("zel-conf-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".conf"))
                           .string();
    std::ofstream(path) << text;
    return path;
}

TEST(ConfigFile, LinesBecomeOptions)
{
    struct Case {
        const char* text;
        Words words;
    };
    const Case cases[] = {
        { "db = /var/lib/zelregd/zelregd.db\nport=9200\n",
            { "--db", "/var/lib/zelregd/zelregd.db", "--port", "9200" } },
        { "# a comment\n\n  ; another\n listen = 0.0.0.0 \n", { "--listen", "0.0.0.0" } },
        { "verbose = true\n", { "--verbose" } },
        { "verbose = no\nport = 1\n", { "--port", "1" } },
        { "cipher-table = \"/etc/zelregd/pad table.txt\"\n", { "--cipher-table", "/etc/zelregd/pad table.txt" } },
        { "lockout_minutes = 5\r\n", { "--lockout_minutes", "5" } },
    };
    for (const Case& c : cases) {
        const std::string path = writeFile(c.text);
        EXPECT_EQ(server::readConfigFile(path), c.words) << c.text;
        std::remove(path.c_str());
    }
}

TEST(ConfigFile, MalformedLineNamesFileAndLine)
{
    for (const char* text : { "port 9200\n", "= 5\n", "--port = 5\n", "po rt = 5\n" }) {
        const std::string path = writeFile(std::string("db = x\n") + text);
        try {
            server::readConfigFile(path);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), path + ":2: expected name = value");
        }
        std::remove(path.c_str());
    }
    EXPECT_THROW(server::readConfigFile("/nonexistent/zelregd.conf"), std::runtime_error);
}

TEST(ConfigFile, CommandLineComesAfterTheFileSoItWins)
{
    const std::string path = writeFile("db = /srv/site.db\nport = 9200\nverbose = true\nlisten = 0.0.0.0\n");
    EXPECT_EQ(server::expandConfigFile({ "zelregd", "serve", "--port", "9300", "--config", path, "--verbose" }),
        (Words { "zelregd", "serve", "--db", "/srv/site.db", "--listen", "0.0.0.0", "--port", "9300", "--verbose" }));
    // Only serve reads a settings file; other commands and lines without one are passed through.
    const Words init { "zelregd", "init", "--config", path };
    EXPECT_EQ(server::expandConfigFile(init), init);
    const Words plain { "zelregd", "serve", "--db", "x" };
    EXPECT_EQ(server::expandConfigFile(plain), plain);
    EXPECT_THROW(server::expandConfigFile({ "zelregd", "serve", "--config" }), std::runtime_error);
    std::remove(path.c_str());
}

} // namespace
