// What verify finds beyond a broken link: contradictions a re-hashed chain
// hides, printed hashes, and rewrites only anchors kept elsewhere reveal.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "records/record_chain.h"
#include "records/records_fixture.h"
#include "records/sql_text.h"

namespace yukt::records::test {
namespace {

// The hash pinned: the kind, the length prefix of each value, the digits of
// a number and an empty value all take part.
TEST(ChainHash, KnownAnswer) {
    const QList<sql::Column> columns = {{"id", sql::ColumnType::Int},
                                        {"name", sql::ColumnType::Text},
                                        {"x", sql::ColumnType::Real},
                                        {"note", sql::ColumnType::Text}};
    EXPECT_EQ(ChainHash(kChainStart, kPointEntry, columns, {12, QString("Ёж"), 0.1, QVariant()}),
              "a79ed7d5a75240184eb6578132a9a8a9a9b53d49c0801dd880c042b808ce19b5");
}

#ifdef YUKT_RECORDS_TOOL
// What it says first, its complaints after.
int Tool(const QStringList& args, QString* out) {
    const ToolRun r = RunRecordsTool(args);
    *out = r.All();
    return r.status;
}

// Re-links every entry from `from` to the head as the owner could: each
// hash recomputed over what is stored now and the new hash before it.
void Rehash(QSqlDatabase db, qint64 from) {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(sql::kChainHead) && q.next());
    const qint64 head = q.value(0).toLongLong();
    q.prepare(sql::kHashAt);
    for (int i = 0; i < sql::kChainTables; ++i) q.addBindValue(from - 1);
    ASSERT_TRUE(q.exec());
    QString prev = q.next() ? q.value(0).toString() : kChainStart;
    for (qint64 seq = from; seq <= head; ++seq) {
        bool found = false;
        for (const QString& kind : {kRevisionEntry, kClosureEntry, kPointEntry, kPlanEntry}) {
            QSqlQuery e(db);
            e.prepare(sql::SelectChainWindow(kind));
            e.addBindValue(seq);
            e.addBindValue(seq + 1);
            ASSERT_TRUE(e.exec());
            if (!e.next()) continue;
            QList<sql::Column> columns = kind == kClosureEntry ? sql::ClosureColumns()
                                         : kind == kPointEntry ? sql::PointColumns()
                                         : kind == kPlanEntry  ? sql::PlanColumns()
                                                               : sql::RevisionColumns();
            QString hashed = kind;
            if (kind == kRevisionEntry && e.value("revision").toInt() == 0) {
                columns = sql::OpeningColumns();
                hashed = kOpeningEntry;
            }
            QVariantList values;
            for (const sql::Column& c : columns) values << e.value(QString::fromLatin1(c.name));
            const QString hash = ChainHash(prev, hashed, columns, values);
            const bool closure = kind == kClosureEntry;
            const QString table = kind == kPointEntry  ? "points"
                                  : kind == kPlanEntry ? "plan_items"
                                                       : "records";
            QSqlQuery u(db);
            u.prepare(QString("UPDATE %1 SET %2_prev = ?, %2_hash = ? WHERE %2_seq = ?")
                          .arg(table, closure ? "close" : "chain"));
            u.addBindValue(prev);
            u.addBindValue(hash);
            u.addBindValue(seq);
            ASSERT_TRUE(u.exec());
            prev = hash;
            found = true;
            break;
        }
        ASSERT_TRUE(found) << seq;
    }
}

TEST(RecordsTool, VerifyFindsContradictionsAChainHides) {
    QTemporaryDir dir;
    const QString base = dir.filePath("base.sqlite");
    const QString anchors = dir.filePath("anchors.txt");
    QString lastHash;
    {
        RecordStore store;
        ASSERT_TRUE(store.Open(base)) << store.LastError().toStdString();
        store.SetAnchorFile(anchors);
        for (double measured : {4.2, 4.01}) {
            Record r = SampleRecord();
            ASSERT_TRUE(store.Begin(r));
            RecordPoint p = SamplePoint(4, measured);
            ASSERT_TRUE(store.AddPoint(r.id, p) && store.Close(r.id));
            EXPECT_TRUE(store.AnchorError().isEmpty()) << store.AnchorError().toStdString();
        }
        lastHash = store.Load(2)->chainHash;
    }
    // Record 1 (failed): opening 1, point 2, closure 3; record 2: 4, 5, 6.
    struct Case {
        const char* name;
        QStringList sql;
        qint64 rehashFrom;  // 0: left as changed
        QStringList args;
        int status;
        QString named;
    };
    const QString counterUp = "UPDATE counters SET value = value + 1 WHERE name = 'chain'";
    const Case cases[] = {
        {"untouched", {}, 0, {"--anchors", anchors}, 0, "Проверено привязок: 2"},
        {"a failed record closed годен, re-hashed",
         {"UPDATE records SET verdict = 'годен' WHERE id = 1"}, 3, {}, 3,
         "запись № 1: итог «годен» не следует из плана и попыток («не годен»)"},
        {"a point added after the closing",
         {counterUp,
          "INSERT INTO points (record_id, seq, result, manual, measured_utc, chain_seq)"
          " VALUES (1, 2, 'pass', 0, 'x', 7)"},
         7, {}, 3, "звено 7, запись № 1, точка 2: добавлено после закрытия записи"},
        {"a row past the counter",
         {"INSERT INTO points (record_id, seq, result, manual, measured_utc, chain_seq,"
          " chain_prev, chain_hash) VALUES (2, 2, 'pass', 0, 'x', 9, 'a', 'b')"},
         0, {}, 3, "звено 9, запись № 2: за концом цепочки (счётчик 6)"},
        {"a position taken twice",
         {"INSERT INTO plan_items (record_id, item, chain_seq, chain_prev, chain_hash)"
          " VALUES (2, 1, 5, 'a', 'b')"},
         0, {}, 3, "звено 5: занято 2 раз"},
        {"a removed record's number used again",
         {"DELETE FROM points WHERE record_id = 1", "DELETE FROM records WHERE id = 1", counterUp,
          "INSERT INTO records (id, revision, workstation, pid, state, started_utc, chain_seq)"
          " VALUES (1, 0, 'x', 1, 'open', 'x', 7)"},
         0, {}, 3, "запись № 1: номер использован повторно (открыта после записи № 2)"},
        {"the owner's rewrite, re-hashed: only the anchors show it",
         {"UPDATE records SET owner = 'Другой' WHERE id = 2"}, 4, {"--anchors", anchors}, 3,
         "звено 6 изменено"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = dir.filePath(QString::number(qHash(QString(c.name))) + ".sqlite");
        ASSERT_NO_FATAL_FAILURE(TamperedCopy(base, copy, c.sql, [&c](QSqlDatabase& db) {
            if (c.rehashFrom > 0) Rehash(db, c.rehashFrom);
        }));
        QString out;
        if (c.rehashFrom > 0 && c.args.isEmpty() == false) {
            // Without the anchors the rewrite passes.
            EXPECT_EQ(Tool({"verify", "--db", copy}, &out), 0) << out.toStdString();
        }
        EXPECT_EQ(Tool(QStringList{"verify", "--db", copy} + c.args, &out), c.status)
            << out.toStdString();
        EXPECT_TRUE(out.contains(c.named)) << out.toStdString();
    }

    // A printed hash is found, an unknown one is not; the head can be anchored elsewhere.
    QString out;
    EXPECT_EQ(Tool({"verify", "--db", base, "--hash", lastHash}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith("запись № 2, звено 6\n")) << out.toStdString();
    EXPECT_EQ(Tool({"verify", "--db", base, "--hash", QString(64, 'e')}, &out), 3);
    const QString sent = dir.filePath("sent.txt");
    EXPECT_EQ(Tool({"anchor", "--db", base}, &out), 0);
    EXPECT_TRUE(out.startsWith("6 " + lastHash + " ")) << out.toStdString();
    EXPECT_EQ(Tool({"anchor", "--db", base, "--to", sent}, &out), 0) << out.toStdString();
    EXPECT_EQ(Tool({"verify", "--db", base, "--anchors", sent, "--anchors", anchors}, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains("Проверено привязок: 3")) << out.toStdString();
}

// A password on the command line is refused unless asked for, and never shown.
TEST(RecordsTool, APasswordInTheUrlIsRefused) {
    QString out;
    EXPECT_EQ(Tool({"verify", "--db", "postgresql://lab:p%2Fw%20x@127.0.0.1:1/pv"}, &out), 2);
    EXPECT_TRUE(out.contains("--allow-password-in-url")) << out.toStdString();
    EXPECT_FALSE(out.contains("p%2Fw") || out.contains("p/w")) << out.toStdString();
    // Accepted when asked for: it then fails to connect, without the password.
    EXPECT_EQ(Tool({"verify", "--allow-password-in-url", "--db",
                    "postgresql://lab:p%2Fw%20x@127.0.0.1:1/pv"},
                   &out),
              1);
    EXPECT_FALSE(out.contains("p%2Fw") || out.contains("p/w x")) << out.toStdString();
}

// The commands that only read (verify, the report) take a file nobody may
// write and leave it as it was.
TEST(RecordsTool, ReadingCommandsOpenReadOnly) {
    QTemporaryDir dir;
    const QString base = dir.filePath("base.sqlite");
    {
        RecordStore store;
        ASSERT_TRUE(store.Open(base));
        Record r = SampleRecord();
        RecordPoint p = SamplePoint(4, 4.01);
        ASSERT_TRUE(store.Begin(r) && store.AddPoint(r.id, p) && store.Close(r.id));
    }
    QFile file(base);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner));
    const QStringList commands[] = {{"verify", "--db", base},
                                    {"report", "--db", base, "--html", dir.filePath("site")}};
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        QString out;
        EXPECT_EQ(Tool(command, &out), 0) << out.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("site/index.html")));
    {
        // The journal's browsing opening.
        RecordStore journal;
        journal.SetQuietOpen(true);
        ASSERT_TRUE(journal.Open(base)) << journal.LastError().toStdString();
        const std::optional<Record> r = journal.Load(1);
        ASSERT_TRUE(r) << journal.LastError().toStdString();
        EXPECT_EQ(r->verdict, kSuitable);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}
#endif

}  // namespace
}  // namespace yukt::records::test
