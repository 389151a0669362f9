/*
 * Checks the parser by fetching from local HTTP servers and by comparing it with plain rewrites of
 * its own steps. The fetch tests go through runTask(), which hands back the task's links or lets
 * its SubscriptionError out to a catch block. linksByPattern() is the reference for findLinks(),
 * and linksByTheSteps() builds on it as the reference for linksOfList(), so a change to what
 * counts as a link or as Base64 has to be made in both places. The random texts come from fixed
 * seeds, so a failing one comes back on the next run. The tests share nothing but the sample links
 * and the helper functions.
 */
#include "app/features/vpn/services/v2ray_subscription_parser.h"

#include "testing/fake_ip_lookup/fake_http_server.h"
#include "testing/hostile_http/hostile_http_server.h"
#include "testing/support/peak_memory.h"
#include "testing/support/task_helpers.h"
#include "testing/support/thread_stall.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>

namespace zelk::vpn {
namespace {

using zelk::testing::FakeHttpServer;
using zelk::testing::runTask;

// These links hold no blank, quote or '<', so each must come back whole and unchanged wherever a
// list puts such a mark after it.
const QString kA = QStringLiteral("vless://u1@a.example:443?type=tcp#A");
const QString kB = QStringLiteral("trojan://p2@b.example:443");
const QString kC = QStringLiteral("ss://YWVzLTEyOC1nY206cA@c.example:8388#C");

// Encodes the UTF-8 bytes, which is the form the parser expects to find after decoding.
QByteArray base64(const QString& text, QByteArray::Base64Options options = QByteArray::Base64Encoding) {
  return text.toUtf8().toBase64(options);
}

// Fetches one path again and again with different bodies, which covers the request, the choice
// between decoded and plain reading, and the search for links in one go.
TEST(V2raySubscriptionParserTest, ReadsListsFromTheServer) {
  FakeHttpServer server;
  QByteArray wrapped = base64(kA + "\n" + kB + "\n" + kC);
  // The later position goes first: inserting at 8 before 20 would shift the second break by one.
  wrapped.insert(20, "\r\n");
  wrapped.insert(8, " ");
  struct Case {
    const char* name;
    QByteArray body;
    QStringList expected;
  };
  // The "?>" in the URL-safe case has a purpose. The text is 78 bytes long, so '>' (0x3E) is the
  // third byte of the last group, and its low six bits are 62, written '-' in the URL-safe
  // alphabet and '+' in the standard one. The unpadded case encodes 61 bytes, one over a multiple
  // of three, so two '=' really are left out.
  const std::vector<Case> cases = {
      {"base64 of three lines", base64(kA + "\n" + kB + "\n" + kC), {kA, kB, kC}},
      {"base64 broken by CR LF and blanks", wrapped, {kA, kB, kC}},
      {"unpadded base64",
       base64(kA + "\n" + kB, QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals),
       {kA, kB}},
      {"url-safe base64", base64(kA + "\n" + kC + "?>", QByteArray::Base64UrlEncoding), {kA, kC + "?>"}},
      {"plain with separators", (kA + " " + kB + "\"x\"" + kC + "<br>").toUtf8(), {kA, kB, kC}},
      {"plain with CR LF", (kA + "\r\n" + kB + "\r\n").toUtf8(), {kA, kB}},
      {"decoded text without a link is searched undecoded", base64(QStringLiteral("hello world")), {}},
      {"scheme in capitals still matches",
       QByteArrayLiteral("VLESS://u@h.example:1"),
       {QStringLiteral("VLESS://u@h.example:1")}},
      {"no links", QByteArrayLiteral("nothing here"), {}},
  };
  for (const auto& c : cases) {
    // Replaces the reply of the round before, so it has to come ahead of the fetch.
    server.setReply(QStringLiteral("/sub"), {200, c.body, "text/plain", false});
    const auto url = server.baseUrl().toString() + QStringLiteral("/sub");
    EXPECT_EQ(runTask(V2raySubscriptionParser::fetchAndParse(url)), c.expected) << c.name;
  }
  // The request carries nothing of the backend client.
  ASSERT_FALSE(server.requests().isEmpty());
  // last() needs a list that is not empty, hence the ASSERT before it, which ends the test where
  // an EXPECT would go on.
  EXPECT_FALSE(server.requests().last().headers.contains("authorization"));
  EXPECT_EQ(server.requests().last().method, QStringLiteral("GET"));
}

// Compares whole messages, so a change to the wording, or an address path or query slipping into
// it, fails here.
TEST(V2raySubscriptionParserTest, Failures) {
  FakeHttpServer server;
  server.setReply(QStringLiteral("/missing"), {404, "gone", "text/plain", false});
  server.setReply(QStringLiteral("/broken"), {500, "oops", "text/plain", false});
  server.setReply(QStringLiteral("/empty"), {200, "", "text/plain", false});
  server.setReply(QStringLiteral("/nocontent"), {204, "", "text/plain", false});
  // Port 0 lets the system pick a free port, and closing the socket leaves a port that refuses
  // connections. The number is read before close(), since serverPort() gives 0 once the server has
  // stopped listening.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  const auto closedPort = closed.serverPort();
  closed.close();

  const QString base = server.baseUrl().toString();
  // An empty 200 is a failure, while a 200 with text but no links is an empty list, as the test
  // above expects. The address without a port is also named without one.
  const std::vector<std::pair<QString, QString>> cases = {
      {base + "/missing", QStringLiteral("Subscription HTTP 404")},
      {base + "/broken", QStringLiteral("Subscription HTTP 500")},
      {base + "/empty", QStringLiteral("Subscription HTTP 200")},
      {base + "/nocontent", QStringLiteral("Subscription HTTP 204")},
      {QStringLiteral("http://127.0.0.1:%1/s?token=secret").arg(closedPort),
       QStringLiteral("Subscription request to http://127.0.0.1:%1 failed: ConnectionRefusedError").arg(closedPort)},
      // Plain HTTP off loopback is refused before anything is sent.
      {QStringLiteral("http://sub.example.net/list?token=secret"),
       QStringLiteral("Subscription address must use https: http://sub.example.net")},
  };
  for (const auto& [url, message] : cases) {
    try {
      (void)runTask(V2raySubscriptionParser::fetchAndParse(url));
      // Does not stop the loop, so the remaining addresses are still tried. An exception of
      // another type is not caught here and fails the test as a whole.
      ADD_FAILURE() << "no failure for " << url.toStdString();
    } catch (const SubscriptionError& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), message) << url.toStdString();
      EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("secret")));
    }
  }
}

// Covers the two ways a list can go on too long, in size and in time, and a connection that ends
// early. Time and memory are checked besides the message, because a list read to its end and
// refused afterwards would give the same text.
TEST(V2raySubscriptionParserTest, HostileListsEndInAClearErrorWithinTheDeadline) {
  using Mode = zelk::testing::HostileHttpServer::Mode;
  constexpr qint64 kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    zelk::testing::HostileHttpServer::Options options;
    const char* message;
    // Only the trickle needs a short deadline; the others end well within a long one.
    bool shortDeadline = false;
    // The fetching thread stops for a second soon after the start, as a long layout would,
    // while the network thread goes on reading.
    bool stall = false;
  };
  // The trailing flags go by position, shortDeadline and then stall, so the stalled case has to
  // spell out false first. The trickle would need 100,000 x 0.2 s, over five hours, yet a byte
  // arrives well within each receive time-out, so only a deadline on the whole fetch can end it.
  const Case cases[] = {
      {"512 MB announced", {.mode = Mode::sized, .size = 512 * kMiB}, "is larger than 4 MB"},
      {"512 MB chunked", {.mode = Mode::chunked, .size = 512 * kMiB}, "is larger than 4 MB"},
      {"512 MB chunked, the fetching thread stalled for 1 s",
       {.mode = Mode::chunked, .size = 512 * kMiB},
       "is larger than 4 MB",
       false,
       true},
      {"a byte every 200 ms",
       {.mode = Mode::trickle, .size = 100'000, .interval = std::chrono::milliseconds(200)},
       "took longer than 2 s",
       true},
      {"closed half way", {.mode = Mode::truncated, .size = 100'000}, "before the list was complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On a thread of its own, so it sends while this thread is busy, as a real host would.
    zelk::testing::HostileHttpServerThread server(c.options);
    V2raySubscriptionParser::Settings settings;
    // The two time-outs add up to 2.5 s, which the expected message gives in whole seconds as 2 s.
    if (c.shortDeadline) {
      settings.connectTimeout = std::chrono::milliseconds(1000);
      settings.receiveTimeout = std::chrono::milliseconds(1500);
    }
    // Filled only for the stalled case, and before the fetch begins, so that the pause falls
    // inside it.
    std::optional<zelk::testing::Stall> stall;
    if (c.stall) {
      stall.emplace(std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    }
    zelk::testing::PeakGrowth growth;
    QElapsedTimer timer;
    timer.start();
    // Lives outside the try block because the figures printed below need it.
    QString message;
    try {
      const auto links = runTask(V2raySubscriptionParser::fetchAndParse(server.origin().toString() + "/sub", settings));
      ADD_FAILURE() << "took " << links.size() << " links";
    } catch (const SubscriptionError& e) {
      message = QString::fromUtf8(e.what());
      EXPECT_TRUE(message.contains(QLatin1String(c.message))) << e.what();
    }
    // Both figures are taken before stall.reset(), so that taking down the stall adds nothing to
    // them.
    const auto taken = timer.elapsed();
    const auto peak = growth.stop();
    stall.reset();
    // The short bound leaves 1.5 s of slack over the 2.5 s deadline. The long one is below the
    // default deadline of 15 + 20 = 35 s, so those cases must end by their own cause and not by
    // running out of time.
    EXPECT_LT(taken, c.shortDeadline ? 4000 : 15000);
    // Nothing near the list's announced size was taken in.
    EXPECT_LT(peak, 32 * kMiB);
    std::printf("[ figures  ] subscription list, %s: %s after %.2f s, peak grew %.1f MB (resident %.1f MB)\n", c.name,
                qPrintable(message), double(taken) / 1000, double(peak) / kMiB, double(growth.resident()) / kMiB);
  }
  // Just under the limit is a list, also with no announced length.
  for (const auto mode : {Mode::sized, Mode::chunked}) {
    zelk::testing::HostileHttpServerThread full({.mode = mode, .size = V2raySubscriptionParser::kMaxListBytes});
    const auto links = runTask(V2raySubscriptionParser::fetchAndParse(full.origin().toString() + "/sub"));
    // 4 MiB over 100,000 links is about 42 bytes a link, so a list cut well short would not reach
    // this count.
    EXPECT_GT(links.size(), 100'000);
  }
}

// The links as the pattern the reader stands for finds them: the reader must agree with it on
// every text, the awkward ones most of all.
QStringList linksByPattern(const QString& text) {
  // Static, so it is compiled once for the thousands of texts below. Without the Unicode
  // properties option \s means ASCII blanks only, but ignoring case still follows Unicode: U+017F
  // matches "s" and U+212A matches "k".
  static const QRegularExpression pattern(QStringLiteral(R"((?:vmess|vless|trojan|ss|socks)://[^\s"<]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  QStringList links;
  // Matches come left to right and do not overlap. The search goes on after the end of a link, so
  // a scheme inside it is not reported a second time.
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    links.append(it.next().captured(0));
  }
  return links;
}

TEST(V2raySubscriptionParserTest, FindsTheLinksThePatternFinds) {
  const std::vector<QString> cases = {
      QStringLiteral("vmess://a vless://b trojan://c ss://d socks://e"),
      QStringLiteral("xvmess://a"),  // a scheme inside a longer word still counts
      QStringLiteral("VMess://a\tSS://b\vSoCkS://c\fx"),
      QStringLiteral("vless://"),  // nothing after the separator
      QStringLiteral("vless:// vless://x"),
      QStringLiteral("ss://a?next=vless://b c"),  // a link's text runs on over another scheme
      QStringLiteral("\"vless://a\"<vless://b>"),
      QStringLiteral(u"\u017Fs://long-s \u017Focks://x soc\u212As://kelvin"),
      QStringLiteral(u"vless://\u00A0a\u2028b vless://\u00E9t\u00E9"),  // Unicode spaces are not ends
      QStringLiteral("http://x ftp://y s://z ://w vmes://v"),
      QStringLiteral("vmessvless://a"),
      QStringLiteral("vless:///path"),
      QString(),
  };
  for (const QString& text : cases) {
    EXPECT_EQ(V2raySubscriptionParser::findLinks(text), linksByPattern(text)) << text.toStdString();
  }
  // Texts stitched together from the pieces where the two could part ways.
  const QStringList pieces = {QStringLiteral("vmess"),   QStringLiteral("VLESS"),   QStringLiteral("trojan"),
                              QStringLiteral("ss"),      QStringLiteral("Socks"),   QStringLiteral("://"),
                              QStringLiteral(":/"),      QStringLiteral("x"),       QStringLiteral(" "),
                              QStringLiteral("\n"),      QStringLiteral("\""),      QStringLiteral("<"),
                              QStringLiteral(u"\u017F"), QStringLiteral(u"\u212A"), QStringLiteral("e")};
  std::mt19937 random(31);
  for (int round = 0; round < 3000; ++round) {
    QString text;
    // From 0 to 23 pieces, so the empty text comes up too.
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      text += pieces[static_cast<qsizetype>(random() % pieces.size())];
    }
    // Stops at the first difference, as thousands of rounds could otherwise repeat one cause.
    ASSERT_EQ(V2raySubscriptionParser::findLinks(text), linksByPattern(text)) << text.toStdString();
    // An ASCII body is read from its bytes, plain and as Base64.
    if (const QByteArray bytes = text.toUtf8(); bytes.size() == text.size() && text.contains(QLatin1String("://"))) {
      // The sizes are equal only for ASCII: U+017F takes two bytes in UTF-8 and U+212A three. The
      // "://" is needed for the Base64 check, which would otherwise search the encoded text. It
      // also keeps the plain body from being taken for Base64, as ':' is in neither alphabet.
      ASSERT_EQ(V2raySubscriptionParser::linksOfList(bytes), linksByPattern(text)) << text.toStdString();
      ASSERT_EQ(V2raySubscriptionParser::linksOfList(bytes.toBase64()), linksByPattern(text)) << text.toStdString();
    }
  }
}

TEST(V2raySubscriptionParserTest, ABodyIsReadDecodedOnlyWhenItDecodesToLinks) {
  struct Case {
    const char* name;
    QByteArray body;
    QStringList expected;
  };
  // U+2028 takes the body out of ASCII, so this case goes past the pass that serves ASCII bodies
  // alone and still has to lose the blank.
  const std::vector<Case> cases = {
      {"plain", (kA + "\n" + kB).toUtf8(), {kA, kB}},
      {"base64", base64(kA + "\n" + kB), {kA, kB}},
      {"base64 broken by every ASCII blank", base64(kA).insert(4, " \t\n\v\f\r"), {kA}},
      {"base64 with Unicode spaces", (QString::fromLatin1(base64(kA)) + QChar(0x2028)).toUtf8(), {kA}},
      {"base64-looking text without links", QByteArrayLiteral("aGVsbG8="), {}},
      {"not base64 at all", QByteArrayLiteral("***"), {}},
      {"empty", QByteArray(), {}},
  };
  for (const auto& c : cases) {
    // An empty body is simply a list without links here; it is the fetch that turns it into an
    // error.
    EXPECT_EQ(V2raySubscriptionParser::linksOfList(c.body), c.expected) << c.name;
  }
}

// A body read as the plain steps say: blanks out, Base64 by the standard alphabet and then by
// the URL-safe one (padded to a multiple of four, a length of 4n + 1 refused), as UTF-8, taken
// when it holds "://"; the links then as the pattern finds them.
QStringList linksByTheSteps(const QByteArray& body) {
  QByteArray compact;
  for (const char c : body) {
    // Looks at single bytes, so it suits ASCII bodies only: 0xA0 inside a UTF-8 character would
    // count as a blank. The cast keeps a negative char from becoming a huge code point.
    if (!QChar::isSpace(static_cast<unsigned char>(c))) {
      compact += c;
    }
  }
  // One character over a multiple of four carries six bits, too few for a byte.
  if (!compact.isEmpty() && compact.size() % 4 != 1) {
    // The outer % 4 turns 4 into 0: 8 characters get no '=', 10 get two and 11 get one.
    compact += QByteArray((4 - compact.size() % 4) % 4, '=');
    for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
      // Without the abort flag Qt skips characters outside the alphabet, and a body mixing both
      // alphabets would be taken.
      const auto bytes = QByteArray::fromBase64Encoding(compact, alphabet | QByteArray::AbortOnBase64DecodingErrors);
      if (!bytes) {
        continue;
      }
      // Stateless makes a character cut off at the end an error instead of keeping it for a next
      // call, which matters for cuts through the two-byte U+00E9.
      QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      // The decoding runs when the result becomes a QString, so hasError() means something only
      // after this line.
      const QString text = utf8(*bytes);
      if (!utf8.hasError() && text.contains(QLatin1String("://"))) {
        return linksByPattern(text);
      }
      // A body that decodes in both alphabets uses only characters they share and gives the same
      // bytes, so a second try could not change the outcome.
      break;
    }
  }
  // Searches the body as it came, not the compact copy, because the blanks are what separates the
  // links.
  return linksByPattern(QString::fromUtf8(body));
}

// ASCII bodies are decoded in one pass of their own: on Base64 cut, padded, broken by blanks
// and '=' or mixing the two alphabets, it takes and refuses what the steps do.
TEST(V2raySubscriptionParserTest, ReadsBase64BodiesAsTheStepsDo) {
  const QString links = kA + QStringLiteral("\nss://a+b/c?d=~~~#\u00E9\n") + kB;
  const QByteArray standard = base64(links);
  const QByteArray urlSafe = base64(links, QByteArray::Base64UrlEncoding);
  // If neither character came up, both encodings would be equal and the URL-safe rounds would test
  // nothing of their own.
  ASSERT_TRUE(standard.contains('+') || standard.contains('/'));
  // Every cut near the end with every padding after it.
  for (qsizetype cut = standard.size() - 8; cut <= standard.size(); ++cut) {
    for (const char* padding : {"", "=", "==", "===", "= ="}) {
      const QByteArray body = standard.left(cut) + padding;
      ASSERT_EQ(V2raySubscriptionParser::linksOfList(body), linksByTheSteps(body)) << body.toStdString();
    }
  }
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    // Odd rounds take the URL-safe text. One size serves both, as the alphabets differ in
    // characters and not in length.
    QByteArray body = (round % 2 ? urlSafe : standard).left(static_cast<qsizetype>(random() % (standard.size() + 1)));
    for (int edit = static_cast<int>(random() % 3); edit > 0; --edit) {
      const char inserts[] = {' ', '\n', '\r', '=', '+', '-', '_', '/', ':'};
      // The + 1 allows an insert at the very end. A '+' or '/' put into URL-safe text, or '-' or
      // '_' into standard text, can mix the alphabets, and ':' belongs to neither.
      body.insert(static_cast<qsizetype>(random() % (body.size() + 1)), inserts[random() % sizeof inserts]);
    }
    ASSERT_EQ(V2raySubscriptionParser::linksOfList(body), linksByTheSteps(body)) << body.toStdString();
  }
}

TEST(V2raySubscriptionParserTest, Classification) {
  struct Case {
    const char* text;
    bool direct;
    bool subscription;
  };
  const std::vector<Case> cases = {
      {"vless://x", true, false}, {"vmess://x", true, false},   {"trojan://x", true, false},
      {"ss://x", true, false},    {"socks://x", true, false},   {"https://x", false, true},
      {"http://x", false, true},  {"HTTPS://x", false, false},  {"VLESS://x", false, false},
      {"ftp://x", false, false},  {" vless://x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(V2raySubscriptionParser::isDirectProxyUrl(QString::fromLatin1(c.text)), c.direct) << c.text;
    EXPECT_EQ(V2raySubscriptionParser::isSubscriptionUrl(QString::fromLatin1(c.text)), c.subscription) << c.text;
  }
  EXPECT_TRUE(V2raySubscriptionParser::isAllowedSubscriptionUrl(QUrl(QStringLiteral("https://sub.example.net/x"))));
  EXPECT_TRUE(V2raySubscriptionParser::isAllowedSubscriptionUrl(QUrl(QStringLiteral("http://localhost:8080/x"))));
  EXPECT_TRUE(V2raySubscriptionParser::isAllowedSubscriptionUrl(QUrl(QStringLiteral("http://[::1]:8080/x"))));
  EXPECT_FALSE(V2raySubscriptionParser::isAllowedSubscriptionUrl(QUrl(QStringLiteral("http://10.0.0.1/x"))));
  EXPECT_FALSE(V2raySubscriptionParser::isAllowedSubscriptionUrl(QUrl(QStringLiteral("http://127.0.0.1.example/x"))));
}

}  // namespace
}  // namespace zelk::vpn
