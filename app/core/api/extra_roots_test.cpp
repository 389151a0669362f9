// The extra roots are read when an exchange first needs them, not when the client is made on
// the way to the first frame; what was read is shared, and a file without roots is logged once.
#include "app/core/api/extra_roots.h"

#include "app/core/api/api_client.h"
#include "app/core/api/api_test_support.h"
#include "app/core/api/network_transport.h"
#include "testing/fake_backend/fake_backend_launcher.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zelk::api {
namespace {

using testing::LogCapture;
using zelk::testing::FakeBackend;

TEST(ExtraRoots, AFileIsReadOnceAtTheFirstUseAndCopiesShareIt) {
  const auto extra = ExtraRoots::fromFile(FakeBackend::caFile(), QStringLiteral("the test CA"));
  const ExtraRoots copy = extra;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the point
  EXPECT_FALSE(extra.isRead());
  // A transport made with them does not read them either.
  { NetworkTransport transport{extra}; }
  EXPECT_FALSE(copy.isRead()) << "the transport read the roots before any exchange";

  const auto expected = ExtraRoots::read(FakeBackend::caFile());
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(copy.roots(), expected);
  EXPECT_TRUE(extra.isRead());
  EXPECT_EQ(extra.roots(), expected);
}

TEST(ExtraRoots, ThreadsReadingAtOnceGetTheSameRoots) {
  const auto extra = ExtraRoots::fromFile(FakeBackend::caFile(), QStringLiteral("the test CA"));
  std::vector<QList<QSslCertificate>> seen(4);
  std::vector<std::thread> threads;
  for (auto& roots : seen) {
    threads.emplace_back([&extra, &roots] { roots = extra.roots(); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& roots : seen) {
    EXPECT_EQ(roots, ExtraRoots::read(FakeBackend::caFile()));
  }
}

struct NoRootsCase {
  const char* name;
  // Written to the file; null leaves no file.
  const char* content;
};

class ExtraRootsWithoutRoots : public ::testing::TestWithParam<NoRootsCase> {};

TEST_P(ExtraRootsWithoutRoots, GiveNoneAndAreLoggedOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("ca.pem"));
  if (GetParam().content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
  }
  LogCapture log;
  const auto extra = ExtraRoots::fromFile(path, QStringLiteral("ZELK_API_CA_FILE"));
  EXPECT_TRUE(log.lines.isEmpty()) << "logged before the roots were needed";
  EXPECT_TRUE(extra.roots().isEmpty());
  EXPECT_TRUE(extra.isEmpty());
  EXPECT_EQ(log.lines.filter(QStringLiteral("ZELK_API_CA_FILE")).size(), 1) << log.all().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExtraRootsWithoutRoots,
    ::testing::Values(NoRootsCase{"missing", nullptr}, NoRootsCase{"empty", ""}, NoRootsCase{"not_pem", "hello\n"},
                      NoRootsCase{"broken_pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtraRoots, TheClientFromTheEnvironmentLeavesTheFileForItsFirstRequest) {
  qputenv("ZELK_API_CA_FILE", FakeBackend::caFile().toUtf8());
  const auto settings = ApiClientSettings::fromEnvironment();
  qunsetenv("ZELK_API_CA_FILE");
  EXPECT_FALSE(settings.extraRoots.isRead());
  EXPECT_EQ(settings.extraRoots.roots(), ExtraRoots::read(FakeBackend::caFile()));
}

}  // namespace
}  // namespace zelk::api
