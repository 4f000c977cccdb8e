// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/support/vistabackend.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

namespace zeltest {

namespace {

    // Each limit is handed to run(), which applies it once to the program's start and again to its
    // finish.
    constexpr int kSeedTimeoutMs = 120000;
    constexpr int kLoadTimeoutMs = 180000;
    constexpr int kStartTimeoutMs = 60000;
    constexpr int kReadTimeoutMs = 60000;

    // The environment wins over the path compiled in with ZEL_SOURCE_PATH; the result is empty
    // when neither is set. kit() looks for the platform relative to this folder, and start() takes
    // scripts/vista-load from it.
    QString sourceDir()
    {
        QString dir = qEnvironmentVariable("ZEL_SOURCE_DIR");
#ifdef ZEL_SOURCE_PATH
        if (dir.isEmpty())
            return QStringLiteral(ZEL_SOURCE_PATH);
#endif
        return dir;
    }

    /// Runs a program to its end; false, with what it said, unless it exited 0 in time.
    bool run(const QString& program, const QStringList& args, int timeoutMs, QString& why, QByteArray* out = nullptr,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(env);
        // Errors are merged into the normal output, so `why` and `out` carry both.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        if (!process.waitForStarted(timeoutMs)) {
            why = program + QStringLiteral(" did not start");
            return false;
        }
        const bool finished = process.waitForFinished(timeoutMs);
        const QByteArray said = process.readAll();
        // Filled before the checks below, so a caller also gets what a failing or overdue program
        // had said; admin() returns that text as its output.
        if (out)
            *out = said;
        if (!finished) {
            // The killed child is waited for so that it is gone before `process` is destroyed at
            // the end of the scope.
            process.kill();
            process.waitForFinished(5000);
            // For the load step, 180000 / 1000 makes this "bash took longer than 180 s".
            why = QStringLiteral("%1 took longer than %2 s").arg(QFileInfo(program).fileName()).arg(timeoutMs / 1000);
            return false;
        }
        // The exit code means something only after a normal exit, so a crash is tested for first.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            why = QStringLiteral("%1 failed: %2").arg(QFileInfo(program).fileName(), QString::fromLocal8Bit(said));
            return false;
        }
        return true;
    }

    // Listening on port 0 makes the system choose a port; its number is returned after the port
    // has been given up again. 0 means that no loopback listener could be opened, and start() then
    // uses up one attempt without calling listen().
    int freeLoopbackPort()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return 0;
        const int port = server.serverPort();
        server.close();
        return port;
    }

    // Tries the installation named by gtm_dist first, then every /usr/lib/ARCH/fis-gtm/VERSION
    // folder, and asks for an executable `mumps` in it. A folder that does not exist lists as
    // empty, so its loop simply does not run.
    bool hasGtm()
    {
        const QString dist = qEnvironmentVariable("gtm_dist");
        if (!dist.isEmpty() && QFileInfo(dist + QStringLiteral("/mumps")).isExecutable())
            return true;
        QDir lib(QStringLiteral("/usr/lib"));
        for (const QString& arch : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir gtm(lib.filePath(arch + QStringLiteral("/fis-gtm")));
            for (const QString& version : gtm.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (QFileInfo(gtm.filePath(version + QStringLiteral("/mumps"))).isExecutable())
                    return true;
        }
        return false;
    }

} // namespace

// The platform is looked for once, here. Not finding it does not fail the construction: mKit stays
// empty and start() refuses.
VistaBackend::VistaBackend(QString zelregd)
    : mZelregd(std::move(zelregd))
    , mKit(kit())
{
}

// The body runs before the members are destroyed, so the kit's bin/stop still finds the work
// folder that mDir then removes.
VistaBackend::~VistaBackend() { stop(); }

// The first candidate with an executable bin/setup wins, VISTA_KIT before the folders near the
// sources. The tools are checked only after that, and `why` names just the first thing that is
// missing.
QString VistaBackend::kit(QString* why)
{
    const QString source = sourceDir();
    QString found;
    for (const QString& k : { qEnvironmentVariable("VISTA_KIT"), source + QStringLiteral("/../shared/vista"),
             source + QStringLiteral("/../../shared/vista"), QStringLiteral("/work/shared/vista") }) {
        // With VISTA_KIT unset `k` is empty, and without this test /bin/setup at the root of the
        // file system would be looked at.
        if (!k.isEmpty() && QFileInfo(k + QStringLiteral("/bin/setup")).isExecutable()) {
            found = QDir(k).canonicalPath();
            break;
        }
    }
    QString missing;
    if (found.isEmpty())
        missing = QStringLiteral("no VistA test platform (set VISTA_KIT)");
    else if (!hasGtm())
        missing = QStringLiteral("GT.M is not installed");
    else if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        missing = QStringLiteral("socat is not installed");
    else if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        missing = QStringLiteral("sqlite3 is not installed");
    if (missing.isEmpty())
        return found;
    if (why)
        *why = missing;
    return QString();
}

// The platform gets a subfolder of the temporary folder, so the seed database can lie beside it.
// Empty until start() has made mDir.
QString VistaBackend::work() const { return mDir ? mDir->filePath(QStringLiteral("vista")) : QString(); }

bool VistaBackend::start(const ServeSetup& setup, Endpoint& where, QString& why)
{
    // Must come before mDir is replaced: the old listener is stopped through its own work folder.
    stop();
    if (mKit.isEmpty()) {
        // The constructor kept no reason, so the search is repeated to fill `why`.
        kit(&why);
        return false;
    }
    // VistA's listener is the kit's: a zelregd serve option has nothing to change there.
    if (!setup.args.isEmpty() || !setup.files.isEmpty()) {
        why = QStringLiteral("the VistA listener takes no serve options (%1)").arg(setup.args.join(QLatin1Char(' ')));
        return false;
    }
    mDir = std::make_unique<QTemporaryDir>();
    if (!mDir->isValid()) {
        why = QStringLiteral("no temporary folder for the server");
        return false;
    }
    // ZEL_VISTA_KEEP=1 keeps the work folder, to look at its M error log (the kit's bin/errors) after a run.
    if (qEnvironmentVariable("ZEL_VISTA_KEEP") == QLatin1String("1")) {
        mDir->setAutoRemove(false);
        qInfo("VistA work folder kept: %s", qPrintable(work()));
    }
    // The seed comes first because vista-load fills the work folder from it; the listener is
    // started only on a loaded folder.
    const QString seed = mDir->filePath(QStringLiteral("seed.db"));
    if (!run(mZelregd,
            { QStringLiteral("init"), QStringLiteral("--db"), seed, QStringLiteral("--demo"),
                QStringLiteral("--demo-patients"), QString::number(setup.demoPatients),
                QStringLiteral("--cheap-hashes") },
            kSeedTimeoutMs, why))
        return false;
    // Every ZIP code goes into POSTAL CODE (about 20 s), as zelregd has them all: the clerk's postal look-up
    // answers for any address.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VISTA_ALL_ZIPS"), QStringLiteral("1"));
    if (!run(QStringLiteral("bash"), { sourceDir() + QStringLiteral("/scripts/vista-load"), mKit, work(), seed },
            kLoadTimeoutMs, why, nullptr, env))
        return false;
    // A port the system calls free just now; start refuses one taken in between, so a few are tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Every round asks the system for a port again, so a port lost to another program is not
        // simply retried.
        const int port = freeLoopbackPort();
        if (port > 0 && listen(port, where, why))
            return true;
    }
    return false;
}

// run() returns only once bin/start has exited, so no QProcess is left to hold the listener; that
// is why stop() goes through the kit's script. mListening and mPort change only on success.
bool VistaBackend::listen(int port, Endpoint& where, QString& why)
{
    if (!run(QStringLiteral("bash"), { mKit + QStringLiteral("/bin/start"), work(), QString::number(port) },
            kStartTimeoutMs, why))
        return false;
    mListening = true;
    mPort = port;
    where = Endpoint { QStringLiteral("127.0.0.1"), port };
    return true;
}

// Does nothing when no listener is recorded, so start(), restart() and the destructor can call it
// without checking. The work folder stays, which restart() relies on.
void VistaBackend::stop()
{
    if (!mListening)
        return;
    // Only there because run() needs it: stop() has no way to report a reason.
    QString why;
    // Stops the listener and its connection processes, by their pids.
    run(QStringLiteral("bash"), { mKit + QStringLiteral("/bin/stop"), work() }, kStartTimeoutMs, why);
    mListening = false;
}

bool VistaBackend::restart(Endpoint& where, QString& why)
{
    // mDir is made by start(), so without it there is no store to serve again.
    if (!mDir) {
        why = QStringLiteral("the VistA platform was never started");
        return false;
    }
    stop();
    // The port was just given up; the listener takes the same one, as a restarted site server does.
    return listen(mPort, where, why);
}

bool VistaBackend::query(const QString&, const QStringList&, QList<QStringList>&, QString& why)
{
    // The test server host judges a query by whether `why` is empty, so the text is what turns
    // this into a refusal there.
    why = QStringLiteral("the VistA store is FileMan's, read through the package's test reader, not by SQL");
    return false;
}

bool VistaBackend::admin(const QStringList& args, const QByteArray&, AdminResult& result, QString& why)
{
    // value(0) gives an empty string for an empty list, where at(0) would be out of range. A bare
    // `read` without a fact is refused too.
    if (args.value(0) != QStringLiteral("read") || args.size() < 2) {
        why = QStringLiteral("the VistA platform has no administration command %1").arg(args.join(QLatin1Char(' ')));
        return false;
    }
    if (!mDir) {
        why = QStringLiteral("the VistA platform was never started");
        return false;
    }
    // The fact and its arguments go to the reader as one command-line text, split by tabs there: data, never code.
    const QString line = args.mid(1).join(QLatin1Char('\t'));
    // Arguments `read field 12 REF` arrive here as "field", "12" and "REF" joined by tabs.
    QByteArray out;
    // bash takes the word after the script as $0 and the rest from $1 on: vista-read is only a
    // name, work() is $1 and the line is $2. The quotes around $2 keep it one argument whatever it
    // holds. exec puts mumps in the shell's place, so a kill by run() on time-out reaches mumps
    // itself.
    const bool ok = run(QStringLiteral("bash"),
        { QStringLiteral("-c"),
            QStringLiteral(". \"$1/env.sh\" && cd \"$1/log\" && exec mumps -run RUN^QZREGTQ \"$2\""),
            QStringLiteral("vista-read"), work(), line },
        kReadTimeoutMs, why, &out);
    // run() tells only success from failure, so any failure becomes exit code 1, whatever code the
    // reader ended with.
    result.exitCode = ok ? 0 : 1;
    result.output = out;
    return true;
}

} // namespace zeltest
