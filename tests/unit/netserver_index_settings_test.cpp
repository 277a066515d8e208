/*
 * Feeds whole settings texts to parse_server_settings and checks what it makes of the index
 * section: the values it stores, or the std::runtime_error it throws. The rejection and PostgreSQL
 * tests build their text with settings_with, so a case differs only in its index section.
 * QL_POSTGRES decides at compile time whether PostgreSQL keys are expected to parse or the engine
 * itself to be refused.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "netserver/config.h"

namespace {

// The fixed text ends inside [search], so index_section has to open with its own section line, or
// its keys would be read as search keys.
std::string settings_with(const std::string& index_section) {
  return "[tokens]\na = 0123456789abcdef\n[search]\npassword = pw\n" + index_section;
}

TEST(IndexSettings, FirstSettingsFileChoosesSqlite) {
  const netserver::ServerSettings s = netserver::parse_server_settings(
      netserver::first_settings_text("0123456789abcdef", "pw", "\n"), "设置");
  EXPECT_EQ(s.index.engine, "sqlite");
  EXPECT_FALSE(s.index.all_sites);
}

#ifdef QL_POSTGRES
TEST(IndexSettings, PostgresqlKeys) {
  // Two values test the parsing itself: connection holds further "=" signs, which stay in the
  // value, and the password p%%w is read as p%w.
  const netserver::ServerSettings s = netserver::parse_server_settings(
      settings_with("[index]\nengine = postgresql\nconnection = host=db dbname=ql user=ql\n"
                    "password = p%%w\nsite = 一中\nall_sites = yes\n"),
      "设置");
  EXPECT_EQ(s.index.engine, "postgresql");
  EXPECT_EQ(s.index.connection, "host=db dbname=ql user=ql");
  EXPECT_EQ(s.index.password, "p%w");
  EXPECT_EQ(s.index.site, "一中");
  EXPECT_TRUE(s.index.all_sites);
}
#endif

TEST(IndexSettings, Rejected) {
  struct Case {
    std::string label, section, message;
  };
  // Each message is only a fragment looked for in the error text. The PostgreSQL rows supply the
  // other required keys, so that just the named rule can fail; PassWord in mixed case shows that
  // the password check ignores case.
  const std::vector<Case> cases = {
      {"unknown engine", "[index]\nengine = mysql\n", "engine 应是 sqlite 或 postgresql"},
      {"all_sites neither yes nor no", "[index]\nall_sites = maybe\n", "all_sites 应是 yes 或 no"},
#ifdef QL_POSTGRES
      {"no connection", "[index]\nengine = postgresql\nsite = 一中\n", "没有 connection"},
      {"password in the connection",
       "[index]\nengine = postgresql\nconnection = host=db PassWord=x\nsite = 一中\n",
       "connection 里不要写密码"},
      {"a URI, which may hold a password",
       "[index]\nengine = postgresql\nconnection = postgresql://ql:pw@db/ql\nsite = 一中\n",
       "不用网址写法"},
      {"no site", "[index]\nengine = postgresql\nconnection = host=db\n", "site 应是"},
      {"a site with a slash", "[index]\nengine = postgresql\nconnection = host=db\nsite = a/b\n",
       "site 应是"},
#else
      {"no PostgreSQL in this build",
       "[index]\nengine = postgresql\nconnection = host=db\nsite = 一中\n", "只带 SQLite"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      netserver::parse_server_settings(settings_with(c.section), "设置");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
