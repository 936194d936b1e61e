#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

class TempDir;

// The update server of the tests (tools/updateserver/updateserver.py) as a
// child process on 127.0.0.1 at an ephemeral port, serving the files put in
// Root(). The first path component picks how a file is served (see the
// script): Url("files") is a base URL to which a file name is appended.
//
//   TestSupport::UpdateServer server;
//   TestSupport::WriteFile(server.Root() + "/update.txt", "version#2\n");
//   ASSERT_TRUE(server.Start());
//   fetch(server.Url("files") + "update.txt");
class UpdateServer {
public:
    struct Options {
        int chunk = 16384;      // bytes per step of /slow/
        int intervalMs = 100;   // pause between steps of /slow/
        std::string cert;       // PEM certificate and key: https
        std::string key;
    };
    struct Request {
        std::string path;
        std::string range;      // the Range header, empty when none
    };

    UpdateServer();
    explicit UpdateServer(Options o);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    bool Start();                                 // spawns, waits (generous limit) for READY
    const std::string& Root() const;              // the served folder
    int Port() const { return m_port; }
    std::string Url(const std::string& mode) const;   // "http://127.0.0.1:PORT/mode/"
    std::vector<Request> Requests() const;        // every request so far, in order

    // A self-signed certificate for 127.0.0.1 made with the openssl program
    // into `dir` (cert.pem, key.pem); false when it cannot be made.
    static bool MakeCertificate(const std::string& dir);

private:
    void Stop();

    Options m_options;
    std::unique_ptr<TempDir> m_dir;
    std::string m_root;
    std::string m_log;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace TestSupport
