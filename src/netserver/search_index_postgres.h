// The index on PostgreSQL, for when one server is not enough: several servers (one per school)
// share one database, each writing the machines of its own site and searching its own site's
// or, when asked to, every site's. Built on Linux only.
#pragma once

#include <memory>
#include <string>

#include "netserver/search_index.h"

namespace netserver {

struct PostgresOptions {
  std::string connection;  // libpq keyword form: "host=db.local dbname=qingluan user=ql"
  std::string password;    // apart from `connection`, so that it is never shown with it
  std::string site;        // the name this server's machines are kept under
  bool all_sites = false;  // search and count every site's machines, named "site/machine"
  int search_timeout_ms = 10000;
  QueryBounds bounds;
};

// Connects, and makes the tables when the database has none yet or has another layout of them.
// machines(), replace_machine() and remove_machine() concern this server's site only. Throws
// std::runtime_error, with a message for the person running the server, when the database
// cannot be reached or used.
std::unique_ptr<SearchIndex> open_postgres_index(const PostgresOptions& options);

}  // namespace netserver
