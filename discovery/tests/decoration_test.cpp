#include <gtest/gtest.h>
#include <unistd.h>

#include "DetectionFixture.h"
#include "portscan/Decorator.h"
#include "sqlwrap/DatabaseException.h"

using namespace Detection;
using namespace DetectionTest;

TEST(InstancePathSplit, FollowsTheUsbLayoutAndItsFallback) {
    struct Case {
        const wchar_t* path;
        bool bus, vendor, product;
        const wchar_t *b, *v, *p, *i;
    } cases[] = {
        {L"USB\\VID_1A2B&PID_3C4D&MI_02\\42496_ttyACM0", true, true, true, L"USB", L"1A2B", L"3C4D", L"02"},
        {L"USB\\VID_1A2B&PID_3C4D\\42496_ttyACM0", true, true, true, L"USB", L"1A2B", L"3C4D", L"00"},
        {L"USB\\1A2B\\3C4D", true, true, true, L"USB", L"1A2B", L"3C4D", L"00"},
        {L"USB\\VID_ABCD&PID_1234&MI_0A\\0_usb0", true, true, true, L"USB", L"ABCD", L"1234", L"0A"},
        // No backslash at all: no bus, so nothing can match.
        {L"/dev/ttyS0", false, false, true, L"", L"", L"/dev/ttyS0", L"00"},
        {L"", false, false, true, L"", L"", L"", L"00"},
        // No tail: the interface has nothing to end on.
        {L"USB\\VID_1A2B&PID_3C4D&MI_02", true, true, true, L"USB", L"1A2B", L"3C4D", L"00"},
        {L"USB\\VID_1A2B&PID_3C4D&MI_02\\tail\\more", true, true, true, L"USB", L"1A2B", L"3C4D", L"02"},
        // An ampersand in the tail is not the product's end.
        {L"USB\\VID_1A2B&PID_3C4D\\7_x&y", true, true, true, L"USB", L"1A2B", L"3C4D", L"00"},
        // The vendor's ampersand lies past the device part: the fallback reads it.
        {L"USB\\VID_1A2B\\PID_3C4D&x", true, true, true, L"USB", L"VID_1A2B", L"PID_3C4D", L"00"},
        {L"ACPI\\PNP0501\\1", true, true, true, L"ACPI", L"PNP0501", L"1", L"00"},
        // One backslash and no USB fields: the product starts at the beginning.
        {L"USB\\VID_1A2B", true, false, true, L"USB", L"", L"USB", L"00"},
    };
    for (const auto& c : cases) {
        DecorationKey k = SplitInstancePath(c.path);
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(c.bus, k.hasBus);
        EXPECT_EQ(c.vendor, k.hasVendor);
        EXPECT_EQ(c.product, k.hasProduct);
        if (c.bus) {
            EXPECT_EQ(W(c.b), k.bus);
        }
        if (c.vendor) {
            EXPECT_EQ(W(c.v), k.vendor);
        }
        if (c.product) {
            EXPECT_EQ(W(c.p), k.product);
        }
        EXPECT_EQ(W(c.i), k.interface);
    }
}

class DecorationTest : public PathsFixture {};

TEST_F(DecorationTest, SampleDatabaseDecoratesTheSimulatedModemsPorts) {
    UsePaths();
    Toolkit::smart_ptr<IDecorator> decorator = IDecorator::GetInstance();

    PortInfo info;
    info.imei = 356938035643809ULL;
    info.manufacturer = L"old";
    info.model = L"old";
    // The modem port: AT, dial-up and flashing; the events are the
    // application port's.
    ASSERT_TRUE(decorator->Decorate(L"USB\\VID_ABCD&PID_1234&MI_00\\34816_ttyACM0", info));
    EXPECT_EQ(0x10201u, info.features);
    EXPECT_EQ(1u, info.transport);
    EXPECT_EQ(PortProtocolAT, info.protocol);
    EXPECT_EQ(0, info.multiplexgroup);
    EXPECT_TRUE(info.singlethreadchecking);
    EXPECT_FALSE(info.protocolevents);
    EXPECT_FALSE(info.powerport);
    EXPECT_FALSE(info.forcerecheck);
    // The probe's identity is cleared: the record says only what the database says.
    EXPECT_EQ(0u, info.imei);
    EXPECT_TRUE(info.manufacturer.empty());
    EXPECT_TRUE(info.model.empty());
    const ComCore::SerialTransportConfiguration& c = info.serialConfiguration;
    EXPECT_TRUE(c.override);
    EXPECT_EQ(2000u, c.readtotaltimeoutconstant);
    EXPECT_EQ(8, c.bytesize);
    EXPECT_EQ(512, c.xofflim);
    EXPECT_EQ(0x11, c.xonchar);
    // Three speeds, the last one 0, all kept in order.
    ASSERT_EQ(3u, c.speeds.size());
    EXPECT_EQ(ComCore::SerialSpeed115200, c.speeds[0]);
    EXPECT_EQ(ComCore::SerialSpeed9600, c.speeds[1]);
    EXPECT_EQ(0u, static_cast<uint32_t>(c.speeds[2]));

    ASSERT_TRUE(decorator->Decorate(L"USB\\VID_ABCD&PID_1234&MI_04\\0_usb0", info));
    EXPECT_EQ(0x100000u, info.features);
    EXPECT_EQ(2u, info.transport);
}

TEST_F(DecorationTest, EachSampleModelHasItsOwnPortRolesAndOnlyTheNdisModelsInterfaceTakesItsCall) {
    UsePaths();
    Toolkit::smart_ptr<IDecorator> decorator = IDecorator::GetInstance();
    // What the NDIS-style connection job needs: the NDIS and the dial-up bits.
    const Features ndisCall = 0x100001;
    const Features dialUp = 0x1;
    struct Case {
        const wchar_t* path;
        Features features;
        unsigned transport;
        int group;
        // Reports read on the port reach the device: the NDIS model's modem
        // port, never online, gets them whenever the application port is closed.
        bool events;
    } cases[] = {
        {L"USB\\VID_ABCD&PID_1234&MI_00\\34816_ttyACM0", 0x10201, 1, 0, false},
        {L"USB\\VID_ABCD&PID_1234&MI_02\\34817_ttyACM1", 0x1000A, 1, 1, true},
        {L"USB\\VID_ABCD&PID_1234&MI_04\\0_usb0", 0x100000, 2, 2, false},
        {L"USB\\VID_ABCD&PID_1235&MI_00\\34816_ttyACM0", 0x10201, 1, 0, true},
        {L"USB\\VID_ABCD&PID_1235&MI_02\\34817_ttyACM1", 0x1000A, 1, 1, true},
        {L"USB\\VID_ABCD&PID_1235&MI_04\\0_usb0", 0x100001, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        PortInfo info;
        ASSERT_TRUE(decorator->Decorate(c.path, info));
        EXPECT_EQ(c.features, info.features);
        EXPECT_EQ(c.transport, info.transport);
        EXPECT_EQ(c.group, info.multiplexgroup);
        EXPECT_EQ(c.events, info.protocolevents);
        const bool first = std::wstring(c.path).find(L"PID_1234") != std::wstring::npos;
        // The NDIS call lands on the second model's interface only; a dial-up
        // call of the first model never on an interface.
        EXPECT_EQ(!first && c.transport == 2, (info.features & ndisCall) == ndisCall);
        if (first && c.transport == 2) {
            EXPECT_EQ(0u, info.features & dialUp);
        }
    }
}

TEST_F(DecorationTest, NoRowLeavesTheRecordUntouched) {
    UsePaths();
    Toolkit::smart_ptr<IDecorator> decorator = IDecorator::GetInstance();
    PortInfo info;
    info.features = 77;
    info.imei = 42;
    info.serialConfiguration.readwritedelay = 9;
    for (const wchar_t* path : {
             L"USB\\VID_ABCD&PID_1234&MI_01\\34817_ttyACM1",  // listed for another platform only
             L"USB\\VID_abcd&PID_1234&MI_00\\34816_ttyACM0",  // case of the hex digits differs
             L"USB\\VID_0000&PID_0000&MI_00\\1088_ttyS0",     // unknown device
             L"/dev/ttyS0",                                   // no bus
         }) {
        EXPECT_FALSE(decorator->Decorate(path, info)) << Narrow(path);
        EXPECT_EQ(77u, info.features);
        EXPECT_EQ(42u, info.imei);
        EXPECT_EQ(9, info.serialConfiguration.readwritedelay);
    }
    // The request is reusable after misses: the application port (AT, SMS,
    // phonebook, the events) in a channel of its own.
    EXPECT_TRUE(decorator->Decorate(L"USB\\VID_ABCD&PID_1234&MI_02\\34817_ttyACM1", info));
    EXPECT_EQ(0x1000Au, info.features);
    EXPECT_EQ(1, info.multiplexgroup);
    EXPECT_TRUE(info.protocolevents);
}

TEST_F(DecorationTest, FirstOfTwoRowsIsUsedAndNullsReadAsZero) {
    TestSupport::TempDir config;
    RunSql(config / "devicesParameters.db", TestSupport::ReadFile(TestSupport::SourceDir() + "/samples/devicesParameters.sql"));
    // A second interface row for the modem port, and a row with NULL settings.
    RunSql(config / "devicesParameters.db",
           "INSERT INTO DecorationDeviceInformation (id, decorationserialconfigurationid, features, transport, protocol)"
           " VALUES (9, 1, 5, 3, 1);"
           "INSERT INTO DecorationDeviceInterface VALUES (1, 9, '00', 2);"
           "INSERT INTO DecorationDevice VALUES (9, 'USB', 'FFFF', '0001');"
           "INSERT INTO DecorationDeviceInterface VALUES (9, 9, '00', 2);");
    UsePaths(config.Path());
    Toolkit::smart_ptr<IDecorator> decorator = IDecorator::GetInstance();
    PortInfo info;
    ASSERT_TRUE(decorator->Decorate(L"USB\\VID_ABCD&PID_1234&MI_00\\x", info));
    EXPECT_EQ(0x10201u, info.features);  // the row inserted first
    ASSERT_TRUE(decorator->Decorate(L"USB\\VID_FFFF&PID_0001&MI_00\\x", info));
    EXPECT_EQ(5u, info.features);
    EXPECT_EQ(3u, info.transport);
    EXPECT_EQ(0, info.multiplexgroup);  // NULL column
    EXPECT_FALSE(info.waitallready);
}

TEST_F(DecorationTest, MissingOrDamagedDatabaseThrowsAndCreatesNothing) {
    TestSupport::TempDir config;
    UsePaths(config.Path());
    EXPECT_THROW(IDecorator::GetInstance(), Toolkit::smart_ptr<DB::DatabaseException>);
    EXPECT_NE(0, access((config / "devicesParameters.db").c_str(), F_OK));

    TestSupport::WriteFile(config / "devicesParameters.db", std::string(4096, 'x'));
    EXPECT_THROW(IDecorator::GetInstance(), Toolkit::smart_ptr<DB::DatabaseException>);

    // A database without the decoration tables cannot prepare the statement.
    TestSupport::TempDir other;
    RunSql(other / "devicesParameters.db", "CREATE TABLE x(a);");
    Toolkit::PathManager::GetInstance()->SetConfigurationPath(Wide(other.Path()));
    EXPECT_THROW(IDecorator::GetInstance(), Toolkit::smart_ptr<DB::DatabaseException>);
}
