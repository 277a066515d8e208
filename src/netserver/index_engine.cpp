/*
 * Picks the search backend from the settings and hands it back with the lines to log; PostgreSQL
 * can be chosen only in a build that defines QL_POSTGRES.
 */
#include "netserver/index_engine.h"

#ifdef QL_POSTGRES
#include "netserver/search_index_postgres.h"
#endif

namespace netserver {

EngineOpening open_index_engine(const IndexSettings& settings, const std::string& sqlite_path) {
  EngineOpening out;
#ifdef QL_POSTGRES
  if (settings.engine == "postgresql") {
    PostgresOptions options;
    options.connection = settings.connection;
    options.password = settings.password;
    options.site = settings.site;
    options.all_sites = settings.all_sites;
    out.index = open_postgres_index(options);
    out.notes.push_back("索引已打开：PostgreSQL（" + settings.connection + "），本校名称 " +
                        settings.site + (settings.all_sites ? "，搜索所有学校的电脑" : ""));
    return out;
  }
#endif
  SqliteOpening opening = open_sqlite_index(sqlite_path);
  // The reason goes in ahead of the path, so a rebuilt index leaves two notes and one opened as it
  // was leaves one.
  if (opening.made_new) out.notes.push_back("索引：" + opening.reason + "，从存着的清单重建");
  out.index = std::move(opening.index);
  out.notes.push_back("索引已打开：" + sqlite_path);
  return out;
}

}  // namespace netserver
