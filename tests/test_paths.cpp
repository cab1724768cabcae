/*
 * Checks the functions that take paths apart, put them together and ask the file system about
 * them. The string tests work on tables of literal paths, while the existence tests use a small
 * tree of files, folders and links that initTestCase builds in a temporary folder and that root
 * points into. Names whose bytes are not UTF-8 run through several tests, since such names are
 * valid on Linux and must survive the way to QString and back. One test changes HOME for the
 * process and puts it back before it compares.
 */
#include "core/file_services.h"
#include "core/native_name.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo;

namespace {

// Turns raw file name bytes into the QString form the program uses. The size is passed along, so
// the length does not depend on a search for a NUL.
QString fromBytes(const QByteArray& bytes) { return fromNativeName({bytes.constData(), size_t(bytes.size())}); }

} // namespace

class TestPaths : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Ends in a separator, so a relative name can be appended directly.
    QString root;

    // The byte 0xE4 would open a three-byte sequence in UTF-8, but the letter n follows it, so the
    // name is not valid UTF-8.
    QString oddFolder() const
    {
        return root
            + fromBytes("Pl\xe4"
                        "ne");
    }

private slots:
    // Runs once before the other tests; existence() relies on every entry made here.
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        root = tmp.path() + u'/';
        const auto at = [&](const char* name) { return root + QString::fromUtf8(name); };
        QVERIFY(QDir().mkdir(at("dir")));
        // Made with the system call and the bytes from toNativePath, so the folder on disk carries
        // the raw byte. This also needs toNativePath to undo what fromBytes did.
        QVERIFY(::mkdir(toNativePath(oddFolder()).constData(), 0755) == 0);
        QFile file(at("file.dwg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(at("dir"), at("dirlink")));
        QVERIFY(QFile::link(at("file.dwg"), at("filelink")));
        // The target is not there on purpose: a symbolic link can be made without one, and both
        // existence checks must then say no.
        QVERIFY(QFile::link(at("gone"), at("dangling")));
    }
    // QTemporaryDir cannot remove a name that is not UTF-8.
    void cleanupTestCase() { ::rmdir(toNativePath(oddFolder()).constData()); }

    void split_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "/Zeichnungen/387-123-05.dwg"
                               << "387-123-05"
                               << ".dwg";
        QTest::newRow("second dot in the name") << "/Zeichnungen/Plan.alt.dwg"
                                                << "Plan.alt"
                                                << ".dwg";
        // The last dot divides the name, so the first of the two stays with the stem.
        QTest::newRow("double dot") << "a..dwg"
                                    << "a."
                                    << ".dwg";
        QTest::newRow("dot only in a folder") << "/Projekt.alt/README"
                                              << "README"
                                              << "";
        // A dot at the very end is dropped from both parts: "name." gives "name" and an empty
        // extension. Such a name cannot be rebuilt from its parts.
        QTest::newRow("dot at the end") << "/dir/name."
                                        << "name"
                                        << "";
        QTest::newRow("extension alone") << ".cfg"
                                         << ""
                                         << ".cfg";
        QTest::newRow("extension alone in a folder") << "/Zeichnungen/.cfg"
                                                     << ""
                                                     << ".cfg";
        QTest::newRow("colon is part of the name") << "C:plan.dwg"
                                                   << "C:plan"
                                                   << ".dwg";
        QTest::newRow("root") << "/"
                              << "/"
                              << "";
        // A separator that is the last character does not divide the path; it stays in the last
        // component, here "dir/".
        QTest::newRow("separator at the end") << "/dir/"
                                              << "dir/"
                                              << "";
        // The last component is "dir.x/", so the trailing separator ends up in the extension.
        QTest::newRow("dot before the last separator") << "/dir.x/"
                                                       << "dir"
                                                       << ".x/";
        QTest::newRow("server path") << "//server/share/387-123.pdf"
                                     << "387-123"
                                     << ".pdf";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void split()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        // Kept to show that neither call changes the string it is given.
        const QString original = path;
        QCOMPARE(Zerlege(path), name);
        QCOMPARE(GetExt(path), extension);
        QCOMPARE(path, original);
    }

    // Copy and move rebuild a hit's file name from the two parts.
    void nameAndExtensionGiveTheLastComponentBack()
    {
        // Characters that could upset the split: the dot, a space, a letter outside ASCII and a
        // byte that is not UTF-8. The loop below joins them into names of up to four.
        const QList<QString> alphabet = {u"a"_qs, u"."_qs, u" "_qs, u"-"_qs, u"ä"_qs, fromBytes("\xfc")};
        QList<QString> names = alphabet;
        for (int length = 2; length <= 4; ++length) {
            QList<QString> longer;
            // The list holds the names of all earlier rounds, so the size test picks the stems of
            // the round before. New names gather in a second list, because appending to the list
            // being walked would invalidate the loop's iterators.
            for (const QString& stem : std::as_const(names))
                if (stem.size() == length - 1)
                    for (const QString& c : alphabet)
                        longer.append(stem + c);
            names += longer;
        }
        for (const QString& name : std::as_const(names)) {
            // The dot at the end is lost in the split, so these names cannot come back whole.
            if (name.endsWith(u'.'))
                continue;
            // The last folder has a dot and a space in it, which must not be taken for part of the
            // file name or its extension.
            for (const QString& folder : {QString(), u"/"_qs, u"/Archiv.alt/387 b/"_qs}) {
                const QString path = folder + name;
                QVERIFY2(Zerlege(path) + GetExt(path) == name, qPrintable(path));
            }
        }
    }

    void withSeparator_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("target");
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("empty") << ""
                               << "/";
        QTest::newRow("ends with it already") << "/srv/a/"
                                              << "/srv/a/";
        QTest::newRow("nested") << "/home/anna/Projekte/Neu"
                                << "/home/anna/Projekte/Neu/";
    }
    void withSeparator()
    {
        QFETCH(QString, directory);
        QFETCH(QString, target);
        QCOMPARE(kelvo::withSeparator(directory), target);
    }

    void volumeRootOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::newRow("root itself") << "/"
                                     << "/";
        QTest::newRow("on the root volume") << "/etc/x"
                                            << "/";
        QTest::newRow("mount point itself") << "/mnt/a"
                                            << "/mnt/a";
        QTest::newRow("below a mount point") << "/mnt/a/b"
                                             << "/mnt/a";
        QTest::newRow("longest mount wins") << "/mnt/a/c/d"
                                            << "/mnt/a/c";
        // "/mnt/ab" begins with the text "/mnt/a" but does not lie below it, so a plain prefix
        // comparison would give the wrong volume.
        QTest::newRow("name prefix is no ancestor") << "/mnt/ab"
                                                    << "/";
    }
    void volumeRootOf()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        // The mount points are out of order on purpose. For "/mnt/a/c/d" the first match in the
        // list is "/" and the last is "/mnt/a", so only a choice by length gives "/mnt/a/c".
        QCOMPARE(kelvo::volumeRootOf(path, {"/", "/mnt/a/c", "/mnt/a"}), root);
    }

    void folderOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("a name alone") << "plan.dwg"
                                      << ".";
        // The separator stays when nothing else is left, so the result is the root and not an
        // empty string.
        QTest::newRow("at the top") << "/plan.dwg"
                                    << "/";
        QTest::newRow("nested") << "/srv/a/plan.dwg"
                                << "/srv/a";
    }
    void folderOf()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(kelvo::folderOf(path), folder);
    }

    void existence_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("dirExists");
        QTest::addColumn<bool>("fileExists");
        // A directory's length can be read here, so FileExists is true for it.
        QTest::newRow("directory") << "dir" << true << true;
        QTest::newRow("directory with separator") << "dir/" << true << true;
        QTest::newRow("link to a directory") << "dirlink/" << true << true;
        QTest::newRow("file") << "file.dwg" << false << true;
        // The separator asks for a directory, so the system refuses the path although the file is
        // there.
        QTest::newRow("file with separator") << "file.dwg/" << false << false;
        QTest::newRow("link to a file") << "filelink" << false << true;
        QTest::newRow("dangling link") << "dangling" << false << false;
        QTest::newRow("missing") << "missing.dwg" << false << false;
        QTest::newRow("inside a file") << "file.dwg/x" << false << false;
        QTest::newRow("name that is not UTF-8") << fromBytes("Pl\xe4"
                                                             "ne")
                                                << true << true;
        // The literal keeps its full length, NUL included. Cut off at the NUL the path would name
        // "dir", which exists, so false shows that the rest was not ignored.
        QTest::newRow("NUL in the name") << QString(u"dir\0x"_qs) << false << false;
    }
    void existence()
    {
        QFETCH(QString, relative);
        QFETCH(bool, dirExists);
        QFETCH(bool, fileExists);
        QCOMPARE(DirExists(root + relative), dirExists);
        QCOMPARE(FileExists(root + relative), fileExists);
    }

    // A target folder typed, stored or set for everyone as "~/Ausgabe/".
    void homeAtTheStartIsTheUsersHome_data()
    {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("used");
        QTest::newRow("tilde folder") << QByteArray("/home/anna") << "~/Ausgabe/"
                                      << "/home/anna/Ausgabe/";
        QTest::newRow("tilde alone") << QByteArray("/home/anna") << "~"
                                     << "/home/anna";
        // A home that already ends in a separator must not lead to two in a row.
        QTest::newRow("tilde, separator") << QByteArray("/home/anna/") << "~/"
                                          << "/home/anna/";
        QTest::newRow("variable") << QByteArray("/home/anna") << "$HOME/Ausgabe/"
                                  << "/home/anna/Ausgabe/";
        QTest::newRow("variable in braces") << QByteArray("/home/anna") << "${HOME}/x"
                                            << "/home/anna/x";
        QTest::newRow("home is the root") << QByteArray("/") << "~/Ausgabe/"
                                          << "/Ausgabe/";
        // The expected path cannot be written as a plain literal here; it is left empty and built
        // from the bytes of home in the test.
        QTest::newRow("home not UTF-8") << QByteArray("/home/j\xf6"
                                                      "rg")
                                        << "~/a"
                                        << "";
        QTest::newRow("another user's home") << QByteArray("/home/anna") << "~bert/x"
                                             << "~bert/x";
        QTest::newRow("longer variable") << QByteArray("/home/anna") << "$HOMEPAGE/x"
                                         << "$HOMEPAGE/x";
        QTest::newRow("not at the start") << QByteArray("/home/anna") << "/srv/~/x"
                                          << "/srv/~/x";
        QTest::newRow("plain folder") << QByteArray("/home/anna") << "/srv/ziel/"
                                      << "/srv/ziel/";
        QTest::newRow("empty") << QByteArray("/home/anna") << ""
                               << "";
    }
    void homeAtTheStartIsTheUsersHome()
    {
        QFETCH(QByteArray, home);
        QFETCH(QString, written);
        QFETCH(QString, used);
        const QByteArray before = qgetenv("HOME");
        // The expansion reads HOME from the environment. It is restored before the first
        // comparison, because a failing QCOMPARE returns at once and would leave the changed value
        // to later tests.
        qputenv("HOME", home);
        const QString expanded = withHomeExpanded(written);
        qputenv("HOME", before);
        // Fills in the expected path for the home that is not UTF-8. The row with nothing written
        // also expects nothing and is left as it is.
        if (used.isEmpty() && !written.isEmpty())
            used = fromBytes(home + "/a");
        QCOMPARE(expanded, used);
        // Compares the bytes that reach the system as well, since those decide which folder is
        // opened.
        QCOMPARE(toNativePath(expanded), toNativePath(used));
    }

    void emptyPathExistsNot()
    {
        QVERIFY(!DirExists(QString()));
        QVERIFY(!FileExists(QString()));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
