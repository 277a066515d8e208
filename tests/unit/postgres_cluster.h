// A PostgreSQL server of the test run's own: initdb into a temporary folder, listening on
// 127.0.0.1 only, on a free port, with a password, stopped and removed at the end of the run.
// The server refuses to run as root, so under root (as CI runs) its files belong to the
// `postgres` user, or to `nobody`, and its programs run as that user.
#pragma once

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

class PostgresCluster {
 public:
  static constexpr const char* USER = "ql_test";
  static constexpr const char* PASSWORD = "s3cret-不给看";

  // The folder of initdb and pg_ctl, newest version first, or nothing when none is installed.
  static std::optional<std::filesystem::path> find_binaries() {
    namespace fs = std::filesystem;
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
      if (fs::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
      return std::atoi(a.parent_path().filename().c_str()) >
             std::atoi(b.parent_path().filename().c_str());
    });
    if (!found.empty()) return found.front();
    if (const char* path = std::getenv("PATH")) {
      std::string rest = path;
      while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const fs::path dir = rest.substr(0, colon);
        if (fs::exists(dir / "initdb") && fs::exists(dir / "pg_ctl")) return dir;
        if (colon == std::string::npos) break;
        rest.erase(0, colon + 1);
      }
    }
    return std::nullopt;
  }

  // Starts the server; `error` says why not when it returns nothing.
  static std::unique_ptr<PostgresCluster> start(const std::filesystem::path& bin,
                                                std::string& error) {
    auto cluster = std::unique_ptr<PostgresCluster>(new PostgresCluster(bin));
    if (!cluster->setup(error)) return nullptr;
    return cluster;
  }

  ~PostgresCluster() {
    if (started_)
      run(quoted(bin_ / "pg_ctl") + " -D " + quoted(data()) + " -m immediate -w stop > /dev/null");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The connection in libpq's keyword form, without the password.
  std::string connection(const std::string& database) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + USER +
           " dbname=" + database + " connect_timeout=10";
  }

  // Creates an empty database; empty text when it did, else the server's message.
  std::string create_database(const std::string& name) const {
    const std::string conninfo = connection("postgres") + " password=" + PASSWORD;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
      error = PQerrorMessage(conn);
    } else {
      const std::string sql = "CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0";
      PGresult* r = PQexec(conn, sql.c_str());
      if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
      PQclear(r);
    }
    PQfinish(conn);
    return error;
  }

 private:
  explicit PostgresCluster(std::filesystem::path bin) : bin_(std::move(bin)) {}

  std::filesystem::path data() const { return root_ / "data"; }

  static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

  int run(const std::string& command) const { return std::system((as_user_ + command).c_str()); }

  static int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port = ntohs(address.sin_port);
    }
    ::close(s);
    return port;
  }

  bool setup(std::string& error) {
    char pattern[] = "/tmp/ql_pg_XXXXXX";
    if (!::mkdtemp(pattern)) {
      error = "mkdtemp failed";
      return false;
    }
    root_ = pattern;
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam("postgres");
      if (!user) user = ::getpwnam("nobody");
      if (!user || ::chown(root_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        error = "no unprivileged user to run PostgreSQL as";
        return false;
      }
      as_user_ = "runuser -u " + std::string(user->pw_name) + " -- ";
    }
    // Readable by the server's user: the folder is its own, the file of everyone's reading.
    const std::filesystem::path password_file = root_ / "password";
    std::ofstream(password_file) << PASSWORD << "\n";
    const std::string setup_log = quoted(root_ / "initdb.log");
    if (run(quoted(bin_ / "initdb") + " -D " + quoted(data()) + " -U " + USER +
            " --pwfile=" + quoted(password_file) + " -A scram-sha-256 -E UTF8 --locale=C -N > " +
            setup_log + " 2>&1") != 0) {
      error = "initdb failed; see " + (root_ / "initdb.log").string();
      return false;
    }
    const std::string log = quoted(root_ / "server.log");
    // Another program may take the free port between asking and listening: try a few.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
      port_ = free_port();
      started_ =
          run(quoted(bin_ / "pg_ctl") + " -D " + quoted(data()) + " -l " + log +
              " -w -t 60 -o \"-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " +
              root_.string() + " -c fsync=off -c max_connections=60\" start > /dev/null") == 0;
    }
    if (!started_) error = "pg_ctl start failed; see " + (root_ / "server.log").string();
    return started_;
  }

  std::filesystem::path bin_, root_;
  std::string as_user_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace test_support
