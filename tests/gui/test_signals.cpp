// The real quillet program ended by a signal, as the end of a session or a kill ends it: it
// quits by its usual road, so the hidden working file of the summary is removed and the settings
// are written, and its exit status names the signal.

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifndef QUILLET_GUI_BIN
#error "QUILLET_GUI_BIN names the quillet program"
#endif

namespace {

// The hidden working files (".HH_MM_SS.tmp") in folder.
QStringList WorkingFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestSignals : public QObject {
    Q_OBJECT

  private slots:
    void aSignalEndsTheProgramAndRemovesItsWorkingFile_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void aSignalEndsTheProgramAndRemovesItsWorkingFile() {
        QFETCH(int, signal);
        // The program runs in a folder of its own, with its own home and settings, so it
        // reads and leaves nothing of the user's.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString work = dir.filePath(QStringLiteral("work"));
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString ini = dir.filePath(QStringLiteral("quillet.ini"));
        QVERIFY(QDir().mkpath(work));
        QVERIFY(QDir().mkpath(home));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(
            QFile::copy(QStringLiteral(QUILLET_TEMPLATE), work + QStringLiteral("/config.ql1")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QUILLET_INI"), ini);
        QProcess quillet;
        quillet.setProcessEnvironment(env);
        quillet.setWorkingDirectory(work);
        quillet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quillet.start(QStringLiteral(QUILLET_GUI_BIN), {});
        QVERIFY2(quillet.waitForStarted(30000), qPrintable(quillet.errorString()));

        QTRY_VERIFY_WITH_TIMEOUT(WorkingFiles(work).size() == 1, 60000);
        QCOMPARE(quillet.state(), QProcess::Running);
        QVERIFY(!QFile::exists(ini));
        QCOMPARE(::kill(static_cast<pid_t>(quillet.processId()), signal), 0);

        QVERIFY(quillet.waitForFinished(60000));
        QCOMPARE(quillet.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quillet.exitCode(), 128 + signal);
        QCOMPARE(WorkingFiles(work), QStringList());
        // The usual end wrote the settings.
        QVERIFY(QFile::exists(ini));
    }
};

QTEST_GUILESS_MAIN(TestSignals)
#include "test_signals.moc"
