#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ChannelFixture.h"
#include "handset/Device.h"
#include "SmsPdus.h"
#include "testsupport/TestEnv.h"
#include "textmsg/SmsAdapter.h"
#include "textmsg/SmsDeviceAdapter.h"
#include "handset/DriverManager.h"
#include <atomic>
#include <thread>

namespace SmsAtTest {

using namespace Messages;
using HandsetTest::Wide;

const Detection::Features kModemPort = 0x1000B;

// Records what a store tells its listeners, from whatever thread.
class Recorder : public SmsEvent, public Data::IDataAsyncEvent<Sms>, public Data::IDataProgression<Sms> {
public:
    void OnSmsReceived(SmsHandle message) override { Add(received, message); }
    void OnSmsAckReceived(Toolkit::smart_ptr<SmsAck> report) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        acks.push_back(report);
    }
    void OnDataCreated(SmsHandle message) override { Add(created, message); }
    // The text as it was when the message was reported gone: the reading that
    // follows may take its parts away. Both lists grow under one lock, so a
    // test that saw the count of removals also finds their texts.
    void OnDataRemoved(SmsHandle message) override {
        std::wstring text = SmsTest::Text(message);
        std::lock_guard<std::mutex> lock(m_mutex);
        removed.push_back(message);
        removedTexts.push_back(text);
    }
    void OnDataUpdated(SmsHandle, SmsHandle message) override { Add(updated, message); }
    void OnProgress(unsigned int, unsigned int, unsigned int, Data::DataProgressionState&,
                    const SmsHandle& message) override {
        Add(progressed, message);
    }
    void OnProgressError(Data::DataAdapterError code, Data::DataProgressionState&, const SmsHandle& message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        errors.push_back({code, message});
    }

    template <class T>
    size_t Count(const std::vector<T>& list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return list.size();
    }

    std::vector<SmsHandle> received, created, removed, updated, progressed;
    std::vector<std::wstring> removedTexts;
    std::vector<Toolkit::smart_ptr<SmsAck>> acks;
    std::vector<std::pair<Data::DataAdapterError, SmsHandle>> errors;
    std::mutex m_mutex;

private:
    void Add(std::vector<SmsHandle>& list, const SmsHandle& message) {
        std::lock_guard<std::mutex> lock(m_mutex);
        list.push_back(message);
    }
};

// The sample model's device on the simulated modem, with the real AT store
// loaded from the build's plug-ins folder.
class Fixture : public HandsetTest::ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const std::string plugins = TestSupport::PluginsDir();
        Toolkit::PathManager::GetInstance()->SetApplicationRessourcesPath(
            Wide(plugins.substr(0, plugins.rfind('/'))));
        SetPort(1, 1, kModemPort, 0, true);
        m_device = new Devices::Device(L"ACME", L"UM3G", 356938035643809ULL, m_parameters);
        ASSERT_TRUE(m_device->Init(1));
        m_store = SmsAdapter::CreateInstance(m_device, false);
        ASSERT_TRUE(m_store.IsValid());
        m_recorder = new Recorder;
        m_store->AddListener(m_recorder.StaticCast<SmsEvent>());
        m_store->AddListener(m_recorder.StaticCast<Data::IDataAsyncEvent<Sms>>());
        m_store->AddListener(m_recorder.StaticCast<Data::IDataProgression<Sms>>());
        Transcript();  // the device's own initialisation
    }
    void TearDown() override {
        m_store = Toolkit::smart_ptr<SmsAdapter>();
        m_device = Toolkit::smart_ptr<Devices::Device>();
        ChannelFixture::TearDown();
    }

    // The SMS commands the modem received since the last call, and the PDU
    // lines typed after a prompt shown as "<pdu>". The device's own
    // information polling (signal, operator, indicators) is left out.
    std::vector<std::string> Transcript() {
        static const char* const sms[] = {"AT+CPMS", "AT+CMG", "AT+CMSS", "AT+CNMI"};
        std::vector<std::string> out;
        std::string reply = m_sim->Control("{\"op\":\"commands\",\"port\":1,\"clear\":true}");
        for (const std::string& line : ParseCommands(reply)) {
            bool isSms = false;
            for (const char* prefix : sms) isSms = isSms || line.rfind(prefix, 0) == 0;
            if (isSms)
                out.push_back(line);
            else if (!line.empty() && line.back() == '\x1a')
                out.push_back("<pdu>");
        }
        return out;
    }

    // The "commands" array of a control reply.
    static std::vector<std::string> ParseCommands(const std::string& reply) {
        std::vector<std::string> lines;
        size_t at = reply.find('[');
        while (at != std::string::npos) {
            size_t open = reply.find('"', at + 1);
            if (open == std::string::npos) break;
            std::string line;
            size_t i = open + 1;
            for (; i < reply.size() && reply[i] != '"'; ++i) {
                if (reply[i] == '\\' && i + 1 < reply.size()) {
                    ++i;
                    if (reply[i] == 'u') {
                        line += static_cast<char>(std::stoi(reply.substr(i + 1, 4), nullptr, 16));
                        i += 4;
                        continue;
                    }
                }
                line += reply[i];
            }
            lines.push_back(line);
            at = reply.find(',', i);
            if (at == std::string::npos || reply.find(']', i) < at) break;
        }
        return lines;
    }

    // How many times the modem received exactly `command` so far (on any
    // port; Transcript() empties the list this counts in).
    size_t Received(const std::string& command) {
        size_t count = 0;
        for (const std::string& line : m_sim->Commands()) count += line == command;
        return count;
    }

    void Capacities(int sim, int device) {
        ASSERT_TRUE(m_sim->Set("sms_capacity", "{\"SM\":" + std::to_string(sim) + ",\"ME\":" +
                                                   std::to_string(device) + "}"));
    }

    Toolkit::smart_ptr<Devices::Device> m_device;
    Toolkit::smart_ptr<SmsAdapter> m_store;
    Toolkit::smart_ptr<Recorder> m_recorder;
};

}  // namespace SmsAtTest
