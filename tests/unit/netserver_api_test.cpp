
#include <gtest/gtest.h>

#include <string>

#include "formats/manifest_reader.h"
#include "netserver/api.h"

#include "temp_dir.h"

namespace {

using test_support::TempDir;
using test_support::text_of;

// The server listens before it has read its stored manifests; until then every endpoint says
// so, and none stores anything.
TEST(NetserverApi, EndpointsWaitForTheStoredManifests) {
  TempDir dir("ql-api-");
  netserver::Store store(text_of(dir.path() / "manifests"), manifest::MAX_MANIFEST_LINE);
  netserver::ChunkLimits limits;
  limits.max_size = 1 << 20;
  limits.max_chunk = 1 << 16;
  netserver::ChunkUploads chunks(text_of(dir.path() / "uploads"), limits);
  netserver::Api api({{"教务处", "tok"}}, store, chunks, {manifest::MAX_MANIFEST_LINE, 1 << 20},
                     nullptr);
  const std::string form = "--b\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\ntok\r\n--b--\r\n";
  const std::string type = "multipart/form-data; boundary=b";
  for (const netserver::ApiReply& reply :
       {api.machines("token=tok"), api.upload(type, form), api.chunk(type, form)}) {
    EXPECT_EQ(reply.status, 503);
    EXPECT_NE(reply.body.find("正在读取已有的清单"), std::string::npos) << reply.body;
  }
  store.load([](const std::string&) {});
  api.ready();
  EXPECT_EQ(api.machines("token=tok").status, 200);
  EXPECT_EQ(api.machines("token=wrong").status, 403);
  EXPECT_EQ(api.upload(type, form).status, 400);  // no file: a real answer now
}

}  // namespace
