// The database password stays out of sight: wiped from a command line,
// never in an error, and libpq's own sources (pgpass, service file) open a
// server that asks for it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>

#include "records/db_credentials.h"
#include "records/pg_server.h"
#include "records/record_store.h"

namespace yukt::records::test {
namespace {

TEST(DbCredentials, PasswordLeavesEveryFormOfTheUrl) {
    struct Case {
        const char* argument;
        const char* shown;
        const char* password;
    } cases[] = {
        {"postgresql://lab:S3cret@db.lab/poverka", "postgresql://lab@db.lab/poverka", "S3cret"},
        {"--db=postgres://lab:p%40ss@db:5433/poverka?host=/run/pg",
         "--db=postgres://lab@db:5433/poverka?host=/run/pg", "p@ss"},
        {"PostgreSQL://lab:a:b@h/d", "PostgreSQL://lab@h/d", "a:b"},
        {"postgresql://lab@/poverka?password=S3cret&sslmode=require",
         "postgresql://lab@/poverka?sslmode=require", "S3cret"},
        {"postgresql://lab@/poverka?host=/tmp&password=S3cret",
         "postgresql://lab@/poverka?host=/tmp", "S3cret"},
        {"postgresql://lab@db.lab:5432/poverka", "postgresql://lab@db.lab:5432/poverka", ""},
        {"/var/lib/poverka/poverka.sqlite", "/var/lib/poverka/poverka.sqlite", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string buffer = std::string(c.argument) + '\0' + "next";
        EXPECT_EQ(HidePasswordInArgument(buffer.data()), *c.password != '\0');
        EXPECT_STREQ(buffer.c_str(), c.shown);
        // The rest of the argument's own bytes are blanked, the next untouched.
        const std::size_t length = std::strlen(c.argument);
        EXPECT_EQ(buffer.find_first_not_of('\0', std::strlen(c.shown)), length + 1);
        const QString url = QString(c.argument).remove(QRegularExpression("^--db="));
        EXPECT_EQ(PasswordInUrl(url), c.password);
    }
}

class PasswordServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QString why;
        if (!m_server.Start(&why, kPassword)) {
            if (why.contains("absent")) GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        m_socket = m_server.NewDatabase(&why).section("?host=", 1);
        ASSERT_FALSE(m_socket.isEmpty()) << why.toStdString();
        qputenv("PGPASSFILE", QFile::encodeName(m_dir.filePath("pgpass")));
        qputenv("PGSERVICEFILE", QFile::encodeName(m_dir.filePath("services")));
    }
    void TearDown() override {
        qunsetenv("PGPASSFILE");
        qunsetenv("PGSERVICEFILE");
    }
    QString Url(const QString& userPart) const {
        return "postgresql://" + userPart + "@/records_1?host=" + m_socket;
    }

    static inline const QString kPassword = QStringLiteral("Vz7-secret");
    QTemporaryDir m_dir;
    PgServer m_server;
    QString m_socket;
};

TEST_F(PasswordServerTest, LibpqSourcesOpenAndNoErrorShowsThePassword) {
    QFile services(m_dir.filePath("services"));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write(("[lab]\nhost=" + m_socket + "\ndbname=records_1\nuser=postgres\n").toUtf8());
    services.close();
    struct Step {
        const char* what;
        QString url;
        QString savedPassword;  // written to the pgpass file before opening
        bool opens;
    } steps[] = {
        {"password in the URL", Url("postgres:" + kPassword), {}, true},
        {"wrong password", Url("postgres:wrong-Qq9"), {}, false},
        {"no password anywhere", Url("postgres"), {}, false},
        {"pgpass file", Url("postgres"), kPassword, true},
        {"service file and pgpass", "postgresql://?service=lab", {}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        QString error;
        if (!s.savedPassword.isEmpty()) {
            ASSERT_TRUE(SavePgPassword(s.url, s.savedPassword, &error)) << error.toStdString();
        }
        RecordStore store;
        EXPECT_EQ(store.Open(s.url), s.opens) << store.LastError().toStdString();
        EXPECT_FALSE(store.LastError().contains("wrong-Qq9"));
        EXPECT_FALSE(store.LastError().contains(kPassword));
        if (!s.opens) {
            EXPECT_TRUE(store.LastError().contains(Url("postgres")));
        }
    }
    EXPECT_EQ(QFile(m_dir.filePath("pgpass")).permissions() & 0x0077, 0);

    // The tool's own message of a refused connection.
    QProcess tool;
    tool.start(YUKT_RECORDS_TOOL, {"export", "--fgis", m_dir.filePath("out.xml"), "--db",
                                   Url("postgres:wrong-Qq9")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    const QString stderrText = QString::fromLocal8Bit(tool.readAllStandardError());
    EXPECT_TRUE(stderrText.contains(Url("postgres"))) << stderrText.toStdString();
    EXPECT_FALSE(stderrText.contains("wrong-Qq9")) << stderrText.toStdString();
}

}  // namespace
}  // namespace yukt::records::test
