// The firmware model data the application ships, installed as the
// application installs it: what one list says of a model no other list
// contradicts, the engine's and the service's model tests answer from it,
// and a broken file is refused with its reason.
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/MStarLayout.h"
#include "Dismora/firmware/UsbDriveDelivery.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "Dismora/firmware_service/tests/JsonEdit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Names = std::set<std::string>;

// Tells whether each name in part is also in whole. An empty part passes, since the loop finds
// nothing to reject, so the inclusion test below separately requires the inner set to have
// members.
bool within(const Names& part, const Names& whole)
{
    for (const std::string& name : part) {
        if (!whole.count(name))
            return false;
    }
    return true;
}

// True when the two sets share no name. Walking a alone is enough, because a shared name must turn
// up there too. If either set is empty the answer is true.
bool apart(const Names& a, const Names& b)
{
    for (const std::string& name : a) {
        if (b.count(name))
            return false;
    }
    return true;
}

// Runs each test on the shipped tables. Those tables are process-wide state: SetUp installs them
// once through the service, then reads back both the service's and the engine's, and the tests
// compare the two copies or call engine functions that look a model up by name alone.
class ShippedModelData : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // A failed ASSERT here makes gtest skip the test body, so no test goes on with empty
        // tables. TearDown still runs.
        ASSERT_TRUE(FirmwareServiceTables::installShipped(&error)) << error.toStdString();
        // Both reads must follow installShipped, since current() answers with what is installed at
        // that moment.
        service = FirmwareServiceTables::current();
        engine = dmr::fw::FirmwareModelTables::current();
    }

    // The other cases of this program install tables of their own.
    void TearDown() override
    {
        FirmwareServiceTables::install({});
        dmr::fw::FirmwareModelTables::install({});
    }

    // Held by value for the length of a test, so the relation tables below can keep references to
    // the sets inside engine.
    FirmwareServiceTables service;
    dmr::fw::FirmwareModelTables engine;
};

TEST_F(ShippedModelData, ItsListsAgreeWithEachOther)
{
    // Holds references, not copies. They stay valid because they point into the fixture's engine
    // member, which outlives the arrays in the test body.
    struct Relation {
        const char* what;
        const Names& a;
        const Names& b;
    };
    // Each a within its b.
    const Relation inside[] = {
        {"DSC bypass on the DSC models", engine.mstarDscBypass, engine.dsc},
        {"DSC models on the 26-block layout", engine.dsc, engine.mstarLayout26},
        {"the second tag scheme on the 54-block layout", engine.mstarSecondTagScheme, engine.mstarLayout54},
        {"the extra resource block on the 25-block layout", engine.mstarExtraResource, engine.mstarLayout25},
        {"resource versions read where they are checked", engine.resourceVersion, engine.resourceChecked},
        {"the DSC wait for DSC models", engine.dscWait, engine.dsc},
        {"the microphone's whole-block verify for microphone models", engine.micWholeBlockVerify, engine.mic},
        {"the TI secure procedure where TI reports in 0x2C", engine.tiSecureProcedure, engine.legacyTiVersion},
    };
    for (const auto& c : inside) {
        // An empty a would be within any b, so without this check a table that lost its contents
        // would still pass the next line.
        EXPECT_FALSE(c.a.empty()) << c.what;
        EXPECT_TRUE(within(c.a, c.b)) << c.what;
    }
    // The first three pairs cover every combination of the 25, 26 and 54 block sets, so a model in
    // two of them is found whichever two they are. A model in both sets of a pair would get two
    // conflicting answers.
    const Relation disjoint[] = {
        {"25 and 26 blocks", engine.mstarLayout25, engine.mstarLayout26},
        {"25 and 54 blocks", engine.mstarLayout25, engine.mstarLayout54},
        {"26 and 54 blocks", engine.mstarLayout26, engine.mstarLayout54},
        {"bridge groups A and B", engine.bridgeGroupA, engine.bridgeGroupB},
        {"TI secure procedure and Realtek PD", engine.tiSecureProcedure, engine.realtekPd},
        {"the two write-protect recipes", engine.realtekWriteProtectType1, engine.realtekWriteProtectType2},
        {"Realtek scalers and MStar layouts", engine.realtekWriteProtectType1, engine.mstarLayout26},
        {"USB scalers and MStar layouts", engine.usbScaler, engine.mstarLayout26},
    };
    for (const auto& c : disjoint)
        EXPECT_TRUE(apart(c.a, c.b)) << c.what;

    // The service's Realtek PD flags and part-mask lists are the engine's.
    int rows = 0;
    // rows advances together with the iterator. With no models the body would never run and every
    // check in it would pass unseen, which is why the count is tested after the loop.
    for (auto it = service.models.cbegin(); it != service.models.cend(); ++it, ++rows) {
        const std::string model = it.key().toStdString();
        // The part-mask lists hold mask names, which can differ from the model's key: in
        // completeFile() below, model B has the mask name BASE. The service lists are therefore
        // asked for mask, the engine sets for model.
        const QString mask = service.maskName(it.key());
        // Stands before the legacy test, so the row's flag must agree with the engine for legacy
        // models as well.
        EXPECT_EQ(it.value().realtekPd, engine.realtekPd.count(model) == 1) << model;
        // Legacy models are left out of the scaler lists, as L is in
        // DerivesTheServiceListsFromTheEngine. For them the next check would compare false with
        // false and fail.
        if (service.isLegacy(it.key()))
            continue;
        // Unequal booleans mean exactly one is true: a mask name in both scaler lists fails, and
        // so does one in neither.
        EXPECT_NE(service.mstarScaler.contains(mask), service.realtekScaler.contains(mask)) << model;
        EXPECT_EQ(service.realtekPd.contains(mask), it.value().realtekPd) << model;
        // A Realtek PD part goes with an MStar scaler here, never with a Realtek one. Together
        // with the check above, this keeps such a model out of realtekScaler.
        if (service.realtekPd.contains(mask)) {
            EXPECT_TRUE(service.mstarScaler.contains(mask)) << model;
        }
        // Goes one way only: a row with a resource tag needs the engine to read that model's
        // resource version, but a model in the engine's set may have no tag.
        if (it.value().resourceTag) {
            EXPECT_EQ(engine.resourceVersion.count(model), 1u) << model;
        }
    }
    EXPECT_GT(rows, 0);
}

TEST_F(ShippedModelData, TheEngineAndTheServiceAnswerFromIt)
{
    // Pairs each set with the layout the engine must report for its members. The lookup gets only
    // the model name, so a right answer has to come from the installed tables.
    const struct {
        const Names& models;
        dmr::fw::MStarLayoutKind layout;
    } layouts[] = {{engine.mstarLayout25, dmr::fw::MStarLayoutKind::Blocks25},
                   {engine.mstarLayout26, dmr::fw::MStarLayoutKind::Blocks26},
                   {engine.mstarLayout54, dmr::fw::MStarLayoutKind::Blocks54},
                   {engine.usbScaler, dmr::fw::MStarLayoutKind::Blocks13}};
    for (const auto& c : layouts) {
        EXPECT_FALSE(c.models.empty());
        for (const std::string& model : c.models)
            EXPECT_EQ(dmr::fw::mstarLayoutOf(model), c.layout) << model;
    }
    ASSERT_FALSE(engine.usbScaler.empty());
    // The two kinds must exclude each other: a USB scaler model answers yes to the first question
    // and no to the second for the same first argument.
    for (const std::string& model : engine.usbScaler) {
        EXPECT_TRUE(dmr::fw::UsbScalerFirmwareUpdate::isUsbScalerMonitor(1, model)) << model;
        EXPECT_FALSE(dmr::fw::VisionBoardFirmwareUpdate::isVisionBoardMonitor(1, model)) << model;
    }
    // Has to be an ASSERT, because the next line dereferences begin(), which is undefined on an
    // empty set.
    ASSERT_EQ(engine.visionBoard.size(), 1u);
    EXPECT_TRUE(dmr::fw::VisionBoardFirmwareUpdate::isVisionBoardMonitor(1, *engine.visionBoard.begin()));
}

// A model file with every table, models A, B and L, the engine's tables
// empty: the smallest file the application loads.
QJsonObject completeFile()
{
    // One valid row serves all three models, so a test that alters model A leaves B and L correct
    // and the refusal can only concern A.
    const QJsonObject row{{QStringLiteral("reading"), QStringLiteral("getNXPSlaveVersions")},
                          {QStringLiteral("comparison"), QStringLiteral("compareNxpSlaveFirmwareVersion")}};
    QJsonObject engine;
    // Takes the names from the engine's own list, so a table added there appears here by itself.
    // The loader refuses a file in which one of them is absent.
    for (const auto& table : dmr::fw::FirmwareModelTables::namedTables())
        engine.insert(QString::fromStdString(table.first), QJsonArray());
    // B gets a mask name unlike its key, which lets a test see which of the two a list was filled
    // with. L is the legacy model, and A is the plain one.
    return QJsonObject{{QStringLiteral("models"), QJsonObject{{QStringLiteral("A"), row},
                                                              {QStringLiteral("B"), row},
                                                              {QStringLiteral("L"), row}}},
                       {QStringLiteral("legacyModels"), QJsonArray{QStringLiteral("L")}},
                       {QStringLiteral("doubleLinkModel"), QString()},
                       {QStringLiteral("shortKeyModels"), QJsonArray()},
                       {QStringLiteral("underscoreKeyModels"), QJsonArray()},
                       {QStringLiteral("maskNames"), QJsonObject{{QStringLiteral("B"), QStringLiteral("BASE")}}},
                       {QStringLiteral("pdFix"), QJsonArray()},
                       {QStringLiteral("engine"), engine}};
}

// Passes text through a real file, because loadJson takes a path. The folder is deleted on return,
// so only t, e and error carry the result. False also covers a file that could not be opened.
bool loadText(const QByteArray& text, FirmwareServiceTables* t, dmr::fw::FirmwareModelTables* e, QString* error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FirmwareService.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    // Closing flushes Qt's write buffer; loadJson opens the path anew and must find the whole
    // text.
    file.close();
    return FirmwareServiceTables::loadJson(path, t, e, error);
}

// A is in a Realtek write-protect table, so it lands in realtekScaler. B is in none and lands in
// mstarScaler, under its mask name BASE. L is legacy and appears in neither list.
TEST(ModelDataFile, DerivesTheServiceListsFromTheEngine)
{
    QJsonObject root = completeFile();
    fwtest::setJsonAt(&root, {QStringLiteral("engine"), QStringLiteral("realtekPd")}, QJsonArray{QStringLiteral("B")});
    fwtest::setJsonAt(&root, {QStringLiteral("engine"), QStringLiteral("realtekWriteProtectType1")},
                      QJsonArray{QStringLiteral("A")});
    FirmwareServiceTables t;
    dmr::fw::FirmwareModelTables e;
    QString error;
    ASSERT_TRUE(loadText(QJsonDocument(root).toJson(), &t, &e, &error)) << error.toStdString();
    EXPECT_EQ(t.realtekScaler, QSet<QString>{QStringLiteral("A")});
    EXPECT_EQ(t.mstarScaler, QSet<QString>{QStringLiteral("BASE")});
    EXPECT_EQ(t.realtekPd, QSet<QString>{QStringLiteral("BASE")});
    // Rows stay keyed by the model's own name, so B is looked up here, not BASE.
    EXPECT_TRUE(t.row(QStringLiteral("B"))->realtekPd);
    EXPECT_FALSE(t.row(QStringLiteral("A"))->realtekPd);
    EXPECT_EQ(e.realtekPd, Names{"B"});
}

TEST(ModelDataFile, ABrokenFileIsRefusedWithItsReason)
{
    FirmwareServiceTables t;
    dmr::fw::FirmwareModelTables e;
    QString error;
    // The path is fixed, so the full message can be compared. loadText uses a randomly named
    // folder, and its cases can only look for a part of the message.
    EXPECT_FALSE(FirmwareServiceTables::loadJson(QStringLiteral("/nonexistent/FirmwareService.json"), &t, &e, &error));
    EXPECT_EQ(error, QStringLiteral("/nonexistent/FirmwareService.json: cannot be read (No such file or directory)"));
    EXPECT_FALSE(loadText(R"({"models": )", &t, &e, &error));
    EXPECT_TRUE(error.contains(QLatin1String("is not a JSON object"))) << error.toStdString();

    // Stands for taking a key away: Qt removes a key from a JSON object when it is given an
    // undefined value.
    const QJsonValue none(QJsonValue::Undefined);
    // Each case makes one change to a file that otherwise loads, and reason is the part of the
    // message that must name it. An emptied engine object lacks every table, for example, and
    // bridgeGroupA is the one reported.
    const struct {
        QString path;  // keys separated by "/"
        QJsonValue value;
        const char* reason;
    } cases[] = {
        {QStringLiteral("models"), QJsonObject(), "\"models\" is missing or empty"},
        {QStringLiteral("models/A"), QJsonObject(), "model \"A\" has no comparison"},
        {QStringLiteral("models/A/comparison"), QStringLiteral("compareNxpSlaveFirmwareVersoin"),
         "model \"A\" has an unknown comparison \"compareNxpSlaveFirmwareVersoin\""},
        {QStringLiteral("models/A/reading"), QStringLiteral("getNXPSlaveVersoins"), "model \"A\" has no known reading"},
        {QStringLiteral("models/A/reading"), none, "model \"A\" has no known reading"},
        {QStringLiteral("models/A/readng"), QStringLiteral("none"), "model \"A\" has an unknown entry \"readng\""},
        {QStringLiteral("engine"), none, "has no \"engine\" tables"},
        {QStringLiteral("engine"), QJsonObject(), "has no \"bridgeGroupA\" table in \"engine\""},
        {QStringLiteral("engine/bridgeGroupA"), none, "has no \"bridgeGroupA\" table in \"engine\""},
        {QStringLiteral("engine/bridgeGroupa"), QJsonArray(), "\"engine\" has an unknown table \"bridgeGroupa\""},
        {QStringLiteral("engine/led"), QStringLiteral("A"), "\"led\" is not a list"},
        {QStringLiteral("engine/dsc"), QJsonArray{QStringLiteral("C")}, "\"C\" is listed but has no row in \"models\""},
        {QStringLiteral("legacyModels"), none, "has no \"legacyModels\" list"},
        {QStringLiteral("legacyModels"), QStringLiteral("L"), "\"legacyModels\" is not a list"},
        {QStringLiteral("legacyModels"), QJsonArray{QStringLiteral("C")},
         "\"C\" is listed but has no row in \"models\""},
        {QStringLiteral("shortKeyModels"), none, "has no \"shortKeyModels\" list"},
        {QStringLiteral("underscoreKeyModels"), none, "has no \"underscoreKeyModels\" list"},
        {QStringLiteral("doubleLinkModel"), none, "has no \"doubleLinkModel\" (a name)"},
        {QStringLiteral("maskNames"), QJsonArray(), "has no \"maskNames\" (a table)"},
        {QStringLiteral("pdFix"), none, "has no \"pdFix\" (a list)"},
    };
    for (const auto& c : cases) {
        // Starts from a fresh file each time, so the damage of one case cannot cause the refusal
        // of the next.
        QJsonObject root = completeFile();
        fwtest::setJsonAt(&root, c.path.split(QLatin1Char('/')), c.value);
        EXPECT_FALSE(loadText(QJsonDocument(root).toJson(), &t, &e, &error)) << c.reason;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.reason << ": " << error.toStdString();
    }
    // One model on two MStar flash layouts.
    QJsonObject root = completeFile();
    // Each list is valid alone, since A has a row in models. Only a comparison of the two tables
    // can refuse the file.
    fwtest::setJsonAt(&root, {QStringLiteral("engine"), QStringLiteral("mstarLayout25")},
                      QJsonArray{QStringLiteral("A")});
    fwtest::setJsonAt(&root, {QStringLiteral("engine"), QStringLiteral("mstarLayout26")},
                      QJsonArray{QStringLiteral("A")});
    EXPECT_FALSE(loadText(QJsonDocument(root).toJson(), &t, &e, &error));
    EXPECT_TRUE(error.contains(QLatin1String("\"A\" is in both \"mstarLayout25\" and \"mstarLayout26\"")))
        << error.toStdString();
    // The complete file itself loads.
    EXPECT_TRUE(loadText(QJsonDocument(completeFile()).toJson(), &t, &e, &error)) << error.toStdString();
}

}  // namespace
