#include "testing/fake_backend/backend_service.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace zelk::testing {
namespace {

Json demoData() {
  QFile file(QStringLiteral(ZELK_FAKE_BACKEND_DATA));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return Json::parse(file.readAll().toStdString());
}

TEST(FakeBackendServerCountTest, GrowsTheListToTheCountWithDistinctServers) {
  const Json data = demoData();
  const auto listed = data["servers"].size();
  const Json grown = BackendService::withServerCount(data, 1000);
  ASSERT_EQ(grown["servers"].size(), 1000u);
  QSet<QString> ids;
  for (std::size_t i = 0; i < grown["servers"].size(); ++i) {
    const auto& server = grown["servers"][i];
    ids.insert(QString::fromStdString(server["id"].get<std::string>()));
    if (i < listed) {
      EXPECT_EQ(server, data["servers"][i]) << "the listed servers come first, unchanged";
    } else {
      EXPECT_EQ(server["public_ip"], "127.0.0.1");
      EXPECT_EQ(server["country_code"].get<std::string>().size(), 2u);
    }
  }
  EXPECT_EQ(ids.size(), 1000);
  // Never shrunk.
  EXPECT_EQ(BackendService::withServerCount(data, 1)["servers"].size(), listed);
}

}  // namespace
}  // namespace zelk::testing
