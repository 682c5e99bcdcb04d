// The database password stays out of sight: wiped from a command line,
// never in an error, and libpq's own sources (pgpass, service file) open a
// server that asks for it. PostgreSQL stopped in the middle of a yukt-verify
// run: the run stops "прервано", its points go to the local spool, and the
// next opening after the server is back writes them into the record.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>

#include "records/db_credentials.h"
#include "records/pg_server.h"
#include "records/point_spool.h"
#include "records/record_store.h"
#include "records/records_fixture.h"

namespace yukt::records::test {
namespace {

TEST(DbCredentials, PasswordLeavesEveryFormOfTheUrl) {
    const struct {
        const char *argument, *shown, *password;
    } cases[] = {
        {"postgresql://lab:S3cret@db.lab/poverka", "postgresql://lab@db.lab/poverka", "S3cret"},
        {"--db=PostgreS://lab:p%40s:s@db:5433/pv", "--db=PostgreS://lab@db:5433/pv", "p@s:s"},
        {"postgresql://lab@/pv?host=/tmp&password=S3cret&sslmode=require",
         "postgresql://lab@/pv?host=/tmp&sslmode=require", "S3cret"},
        {"postgresql://lab@db.lab:5432/poverka", "postgresql://lab@db.lab:5432/poverka", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string buffer = std::string(c.argument) + '\0' + "next";
        EXPECT_EQ(HidePasswordInArgument(buffer.data()), *c.password != '\0');
        EXPECT_STREQ(buffer.c_str(), c.shown);
        // The rest of the argument's own bytes are blanked, the next untouched.
        EXPECT_EQ(buffer.find_first_not_of('\0', std::strlen(c.shown)),
                  std::strlen(c.argument) + 1);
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
        for (const char* name : {"PGPASSFILE", "PGSERVICEFILE", "XDG_DATA_HOME"})
            qputenv(name, QFile::encodeName(m_dir.filePath(name)));
    }
    void TearDown() override {
        for (const char* name : {"PGPASSFILE", "PGSERVICEFILE", "XDG_DATA_HOME"}) qunsetenv(name);
        for (QProcess* p : {&m_verify, &m_bench}) {
            p->terminate();
            p->waitForFinished(10000);
        }
    }
    QString Url(const QString& userPart) const {
        return "postgresql://" + userPart + "@/records_1?host=" + m_socket;
    }
    void StartBench() {
        const QString files[][2] = {
            {"tp6606.cfg", ";"},
            {"tpCom.cfg", " 1    9600"},
            {"tp787x.cfg", "787x 1 1 23 1  4  6"},
            {"tp788t.cfg", "788t 1 1 23 2 7374.6075308 100 20 2"},
            {"tp745t.cfg", "745t 1 1 23 4 99.87 100.02 1 2500.0\n745t 2 1 23 6 100 100 1 2500.0"},
            {"p.toml",
             "title = \"745t\"\ndoc = \"МП\"\nkinds = [1]\nchannel = 0\nquantity = \"current\"\n"
             "points = [4, 8, 12, 16, 20, 4, 12]\n[error]\nkind = \"reduced\"\n"
             "limit = 0.2\nrange = 20\n[settling]\ndelay = 1\nagree = 2\n"
             "band = 0.005\ntimeout = 20\nreadings = 2"}};
        QDir(m_dir.path()).mkdir("cfg");
        for (const auto& [name, text] : files) {
            QFile f(m_dir.filePath("cfg/" + name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write((text + '\n').toUtf8()) > 0);
        }
        m_bench.setStandardOutputFile(QProcess::nullDevice());
        m_bench.start(YUKT_BIN_DIR "/yukt-bench", {m_dir.filePath("com1"), "--module", "745t",
                                                   "--address", "6", "--switch", "verify"});
        for (int i = 0; i < 500 && !QFileInfo(m_dir.filePath("com1")).isSymLink(); ++i)
            QThread::msleep(20);
    }
    // The next line yukt-verify prints, waiting for it; empty at its end.
    QByteArray NextLine() {
        while (!m_verify.canReadLine() && m_verify.state() != QProcess::NotRunning)
            m_verify.waitForReadyRead(30000);
        return m_verify.readLine().trimmed();
    }

    static inline const QString kPassword = QStringLiteral("Vz7-secret");
    QTemporaryDir m_dir;
    PgServer m_server;
    QString m_socket;
    QProcess m_bench, m_verify;
};

TEST_F(PasswordServerTest, LibpqSourcesOpenAndNoErrorShowsThePassword) {
    QFile services(m_dir.filePath("PGSERVICEFILE"));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write(("[lab]\nhost=" + m_socket + "\ndbname=records_1\nuser=postgres\n").toUtf8());
    services.close();
    const struct {
        const char* what;
        QString url, savedPassword;  // the password is written to the pgpass file first
        bool opens;
    } steps[] = {
        {"password in the URL", Url("postgres:" + kPassword), {}, true},
        {"wrong password", Url("postgres:wrong-Qq9"), {}, false},
        {"no password anywhere", Url("postgres"), {}, false},
        {"pgpass file", Url("postgres"), kPassword, true},
        {"service file and pgpass", "postgresql://?service=lab", {}, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        QString error;
        ASSERT_TRUE(s.savedPassword.isEmpty() || SavePgPassword(s.url, s.savedPassword, &error))
            << error.toStdString();
        RecordStore store;
        EXPECT_EQ(store.Open(s.url), s.opens) << store.LastError().toStdString();
        EXPECT_FALSE(store.LastError().contains("wrong-Qq9") ||
                     store.LastError().contains(kPassword));
        EXPECT_EQ(store.LastError().contains(Url("postgres")), !s.opens);
    }
    EXPECT_EQ(QFile(m_dir.filePath("PGPASSFILE")).permissions() & 0x0077, 0);
}

TEST_F(PasswordServerTest, PointsOfARunCutOffAreSpooledAndWrittenBack) {
    StartBench();
    const QString withPassword = Url("postgres:" + kPassword);
    {
        RecordStore lab;  // a verification starts only with the laboratory's details
        ASSERT_TRUE(lab.Open(withPassword) && SetSampleLabSettings(lab) && AddSampleReference(lab));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("YUKT_COM1", m_dir.filePath("com1"));
    m_verify.setProcessEnvironment(env);
    m_verify.start(YUKT_BIN_DIR "/yukt-verify",
                   {"--cfg", m_dir.filePath("cfg"), "--procedure", m_dir.filePath("cfg/p.toml"),
                    "--serial", "S-9", "--json", "--db", withPassword, "--allow-password-in-url",
                    "--operator", "Петров", "--owner", "ООО «Завод»", "--type-number", "12345-67"});
    ASSERT_TRUE(m_verify.waitForStarted());
    QList<QByteArray> points;
    while (points.size() < 2) {
        const QByteArray line = NextLine();
        ASSERT_FALSE(line.isEmpty()) << m_verify.readAllStandardError().toStdString();
        if (line.startsWith("{\"point\"")) points << line;
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(m_verify.processId()));
    const QByteArray shown = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : "";
    EXPECT_FALSE(shown.contains(kPassword.toUtf8())) << shown.toStdString();
    EXPECT_TRUE(shown.contains(Url("postgres").toUtf8()));

    m_server.Stop();
    QByteArray verdict;
    for (QByteArray line = NextLine(); !line.isEmpty(); line = NextLine()) {
        if (line.startsWith("{\"point\""))
            points << line;
        else
            verdict = line;
    }
    ASSERT_TRUE(m_verify.state() == QProcess::NotRunning || m_verify.waitForFinished(60000));
    const QDateTime runEnded = QDateTime::currentDateTimeUtc();
    const QString complaint = QString::fromLocal8Bit(m_verify.readAllStandardError());
    EXPECT_EQ(m_verify.exitCode(), 4) << complaint.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(verdict).object()["verdict"].toString(), "прервано") << complaint.toStdString();
    EXPECT_LT(points.size(), 7);
    EXPECT_TRUE(complaint.contains("база данных записей недоступна") &&
                !complaint.contains(kPassword))
        << complaint.toStdString();
    const QStringList spooled = QDir(SpoolDir()).entryList(QDir::Files);
    ASSERT_EQ(spooled.size(), 1);
    EXPECT_TRUE(complaint.contains(spooled[0]));

    QString why;
    ASSERT_TRUE(m_server.Resume(&why)) << why.toStdString();
    RecordStore store;
    ASSERT_TRUE(store.Open(withPassword)) << store.LastError().toStdString();
    ASSERT_EQ(store.SpoolNotes().size(), 1);
    EXPECT_TRUE(store.SpoolNotes()[0].contains("дописана")) << store.SpoolNotes()[0].toStdString();
    EXPECT_TRUE(QDir(SpoolDir()).entryList(QDir::Files).isEmpty());
    const std::optional<Record> r = store.Load(1);
    ASSERT_TRUE(r) << store.LastError().toStdString();
    EXPECT_EQ(r->state, RecordState::Interrupted);
    EXPECT_EQ(r->verdict, kInterrupted);
    // It ended with its run, not when it was written back.
    EXPECT_LE(r->finishedAt, runEnded) << r->finishedAt.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_GE(r->finishedAt, r->startedAt);
    EXPECT_TRUE(r->reasons.join('\n').contains("база данных записей недоступна"));
    ASSERT_EQ(r->points.size(), points.size());
    const double nominals[] = {4, 8, 12, 16, 20, 4, 12};
    for (int i = 0; i < r->points.size(); ++i) EXPECT_EQ(r->points[i].nominal, nominals[i]) << i;
}

}  // namespace
}  // namespace yukt::records::test
