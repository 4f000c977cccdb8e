// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "rpc/regrpc.h"
#include "tests/support/fakelistener.h"
#include "tests/support/scriptedsignon.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using zeltest::FakeListener;
using zeltest::FixedSignOn;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

xwb::Param lit(std::string value)
{
    xwb::Param p;
    p.type = xwb::ParamType::Literal;
    p.value = std::move(value);
    return p;
}

xwb::Param list(Entries entries)
{
    xwb::Param p;
    p.type = xwb::ParamType::List;
    p.mult = std::move(entries);
    return p;
}

std::string describe(const std::vector<xwb::Param>& params)
{
    std::string out;
    for (const xwb::Param& p : params) {
        if (p.type == xwb::ParamType::List) {
            out += "list{";
            for (const auto& [s, v] : p.mult)
                out += s + "=" + v + ";";
            out += "} ";
        } else {
            out += "lit(" + p.value + ") type " + std::to_string(static_cast<int>(p.type)) + " ";
        }
    }
    return out;
}

// One broker signed on to one fake listener for the whole suite.
class RegRpc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sVista = std::make_unique<FakeListener>();
        sVista->answerUnscripted(FakeListener::namingTheProcedure);
        sSignOn = std::make_unique<FixedSignOn>();
        sBroker = std::make_unique<TRPCBroker>();
        sBroker->Server = QStringLiteral("127.0.0.1");
        sBroker->ListenerPort = sVista->port();
        sBroker->setSignOnUi(sSignOn.get());
        sBroker->CreateContext(QStringLiteral("QZ PATIENT REGISTRATION"));
    }
    static void TearDownTestSuite()
    {
        sBroker.reset();
        sSignOn.reset();
        sVista.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(sBroker->Connected());
        sVista->clearReceived();
        // Leftovers of an earlier call that must not travel with the next one.
        sBroker->Param[0].PType = TParamType::list;
        sBroker->Param[0].Mult[QStringLiteral("9")] = QStringLiteral("stale");
        sBroker->Param[3].Value = QStringLiteral("stale");
        sBroker->Results = QStringList { QStringLiteral("stale result") };
    }

    static std::unique_ptr<FakeListener> sVista;
    static std::unique_ptr<FixedSignOn> sSignOn;
    static std::unique_ptr<TRPCBroker> sBroker;
};

std::unique_ptr<FakeListener> RegRpc::sVista;
std::unique_ptr<FixedSignOn> RegRpc::sSignOn;
std::unique_ptr<TRPCBroker> RegRpc::sBroker;

struct RpcCase {
    const char* name;
    std::function<QStringList(TRPCBroker&)> call;
    std::string procedure;
    std::vector<xwb::Param> params;
};

QStringList lines(std::initializer_list<const char*> l)
{
    QStringList out;
    for (const char* s : l)
        out.append(QString::fromUtf8(s));
    return out;
}

const std::string kLong(1200, 'x'); // forces the five-digit count width

const RpcCase kCases[] = {
    { "main", [](TRPCBroker& b) { return rpc::regMain(b); }, "QZ REG MAIN", {} },
    { "new_pt_with_key", [](TRPCBroker& b) { return rpc::newPt(b, "42", "ADMISSION"); }, "QZ REG NEW PT",
        { lit("42^ADMISSION") } },
    { "new_pt_no_patient", [](TRPCBroker& b) { return rpc::newPt(b, QString(), "ADMISSION"); }, "QZ REG NEW PT",
        { lit("^ADMISSION") } },
    { "new_pt_form_alone", [](TRPCBroker& b) { return rpc::newPt(b, "DEMOGRAPHICS"); }, "QZ REG NEW PT",
        { lit("DEMOGRAPHICS") } },
    { "gpd_form_key_name", [](TRPCBroker& b) { return rpc::getPatientData(b, "ADMISSION", "42", "DOE,JANE"); },
        "QZ REG GPD", { lit("ADMISSION^42^DOE,JANE") } },
    { "gpd_latin1_name",
        [](TRPCBroker& b) { return rpc::getPatientData(b, "A", "", QString::fromUtf8("M\xC3\x9CLLER")); }, "QZ REG GPD",
        { lit("A^^M\xDCLLER") } },
    { "save_subscripts_as_given",
        [](TRPCBroker& b) {
            return rpc::save(
                b, { { "1", "NAME^.01^DOE,JANE^42" }, { "4", "SEX^.02^F^42" }, { "6", "[Insurance]" }, { "7", "" } });
        },
        "QZ REG SAVE",
        { list({ { "1", "NAME^.01^DOE,JANE^42" }, { "4", "SEX^.02^F^42" }, { "6", "[Insurance]" }, { "7", "" } }) } },
    { "save_empty_list_still_a_list", [](TRPCBroker& b) { return rpc::save(b, {}); }, "QZ REG SAVE", { list({}) } },
    { "save_long_line",
        [](TRPCBroker& b) {
            return rpc::save(b, { { "1", QString::fromStdString(kLong) } });
        },
        "QZ REG SAVE", { list({ { "1", kLong } }) } },
    { "zip_as_typed", [](TRPCBroker& b) { return rpc::zip(b, " 12345 "); }, "QZ REG ZIP", { lit(" 12345 ") } },
    { "alist_mode_search", [](TRPCBroker& b) { return rpc::findPatients(b, "2:^DOE,J^^"); }, "QZ REG ALIST",
        { lit(""), lit("2:^DOE,J^^") } },
    { "alist_prior_patient", [](TRPCBroker& b) { return rpc::findPatients(b, "5: ^ ^ ^ "); }, "QZ REG ALIST",
        { lit(""), lit("5: ^ ^ ^ ") } },
    { "alist_letter", [](TRPCBroker& b) { return rpc::findPatientsByLetter(b, "D"); }, "QZ REG ALIST",
        { lit("D"), lit(""), lit("") } },
    { "pointer_file", [](TRPCBroker& b) { return rpc::pointerFile(b, "DIC(5,"); }, "QZ REG PF", { lit("DIC(5,") } },
    { "multiple_fields", [](TRPCBroker& b) { return rpc::multipleFields(b, "1", "42", "ADMISSION"); }, "QZ REG MF",
        { lit("1^42^ADMISSION") } },
    { "multiple_entries", [](TRPCBroker& b) { return rpc::multipleEntries(b, "ALIAS", "1", "42"); }, "QZ REG GPDM",
        { lit("ALIAS^1^42") } },
    { "insurance_lists", [](TRPCBroker& b) { return rpc::insuranceLists(b); }, "QZ REG MISC",
        { lit("36;355.1;355.2;5^INS") } },
    { "group_list", [](TRPCBroker& b) { return rpc::groupList(b); }, "QZ REG GRP LIST", {} },
    { "fields_by_group", [](TRPCBroker& b) { return rpc::fieldsByGroup(b, "DEMOG"); }, "QZ REG FLD BY GRP",
        { lit("DEMOG") } },
    { "fields_of_all_groups", [](TRPCBroker& b) { return rpc::fieldsByGroup(b, QString()); }, "QZ REG FLD BY GRP",
        { lit("") } },
    { "ad_hoc_fields",
        [](TRPCBroker& b) {
            return rpc::adHocFields(b, "42", lines({ "CITY(.114):DEMOG", " SF ALIAS(.01;2.01):" }));
        },
        "QZ REG AHF", { list({ { "0", "42" }, { "1", "CITY(.114):DEMOG" }, { "2", " SF ALIAS(.01;2.01):" } }) } },
    { "ad_hoc_no_fields", [](TRPCBroker& b) { return rpc::adHocFields(b, "42", {}); }, "QZ REG AHF",
        { list({ { "0", "42" } }) } },
    { "manager_users", [](TRPCBroker& b) { return rpc::managerUsers(b); }, "QZ REG MU", {} },
    { "template_list_user_unchanged", [](TRPCBroker& b) { return rpc::templateList(b, "DOE^JOHN (7)"); }, "QZ REG TM",
        { list({ { "0", "^DOE^JOHN (7)^LIST" } }) } },
    { "template_save",
        [](TRPCBroker& b) {
            return rpc::templateSave(b, "INTAKE^1^7^ADD", lines({ "NAME(.01):", "SEX(.02):" }));
        },
        "QZ REG TM", { list({ { "0", "INTAKE^1^7^ADD" }, { "1", "NAME(.01):" }, { "2", "SEX(.02):" } }) } },
    { "template_files", [](TRPCBroker& b) { return rpc::templateFiles(b); }, "QZ REG TFILE", {} },
    { "user_list", [](TRPCBroker& b) { return rpc::userList(b); }, "QZ REG UL", {} },
    { "save_managers_from_zero",
        [](TRPCBroker& b) {
            return rpc::saveManagers(b, lines({ "DOE,JOHN (7)*", "Add-*ROE,RITA (9)", "Del-POE,PAT (3)" }));
        },
        "QZ REG MANUL",
        { list({ { "0", "DOE,JOHN (7)*" }, { "1", "Add-*ROE,RITA (9)" }, { "2", "Del-POE,PAT (3)" } }) } },
    { "save_managers_none", [](TRPCBroker& b) { return rpc::saveManagers(b, {}); }, "QZ REG MANUL", { list({}) } },
};

TEST_F(RegRpc, EveryProcedureComposesItsParameters)
{
    for (const RpcCase& c : kCases) {
        SetUp();
        const std::vector<std::string> answer { "first^" + std::string(c.name), "", "third" };
        sVista->script(c.procedure, { FakeListener::lines(answer) });
        QStringList result;
        ASSERT_NO_THROW(result = c.call(*sBroker)) << c.name;

        ASSERT_EQ(sVista->calls().size(), 1u) << c.name;
        const FakeListener::Received got = sVista->calls().front();
        EXPECT_EQ(got.request.name, c.procedure) << c.name;
        EXPECT_EQ(describe(got.request.params), describe(c.params)) << c.name;
        EXPECT_EQ(got.raw, xwb::encodeRpc(c.procedure, c.params)) << c.name;
        EXPECT_EQ(result, (QStringList { QString::fromStdString(answer[0]), QString(), QStringLiteral("third") }))
            << c.name;
    }
    EXPECT_EQ(sVista->malformed(), 0);
}

// A few frames written out by hand, so the table above does not only agree with our own encoder.
TEST_F(RegRpc, BytesOnTheWire)
{
    const std::string head = std::string("[XWB]11302\x01") + "0";
    struct Frame {
        std::function<void()> call;
        std::string bytes;
    };
    const Frame frames[] = {
        { [] { rpc::regMain(*sBroker); }, head + "\x0bQZ REG MAIN" + "54f\x04" },
        { [] { rpc::zip(*sBroker, "12345"); }, head + "\x0aQZ REG ZIP" + "5000512345f\x04" },
        { [] { rpc::findPatientsByLetter(*sBroker, "A"); }, head + "\x0cQZ REG ALIST" + "50001Af0000f0000f\x04" },
        { [] { rpc::templateList(*sBroker, "CLERK"); }, head + "\x09QZ REG TM" + "520010011^CLERK^LISTf\x04" },
        { [] { rpc::adHocFields(*sBroker, "42", { QStringLiteral("SEX(.02):") }); },
            head + "\x0aQZ REG AHF" + "52001000242t0011009SEX(.02):f\x04" },
    };
    for (const Frame& f : frames) {
        sVista->clearReceived();
        f.call();
        ASSERT_EQ(sVista->calls().size(), 1u);
        EXPECT_EQ(sVista->calls().front().raw, f.bytes);
    }
}

TEST_F(RegRpc, EmptyAnswerGivesNoLines)
{
    sVista->script("QZ REG UL", { FakeListener::lines({}) });
    EXPECT_TRUE(rpc::userList(*sBroker).isEmpty());
}

TEST(RegRpcOffline, CallWithoutConnectionThrowsBrokerError)
{
    TRPCBroker broker;
    broker.Server = QStringLiteral("127.0.0.1");
    broker.ListenerPort = 9;
    EXPECT_THROW(rpc::zip(broker, "12345"), EBrokerError);
    // The composed parameter is there even though nothing was sent.
    ASSERT_EQ(broker.Param.Count(), 1);
    EXPECT_EQ(broker.Param.at(0).PType, TParamType::literal);
    EXPECT_EQ(broker.Param.at(0).Value, QStringLiteral("12345"));
    EXPECT_EQ(broker.RemoteProcedure, QStringLiteral("QZ REG ZIP"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
