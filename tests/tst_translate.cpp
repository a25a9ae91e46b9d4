/*
 * Checks table-based translation: how a file is split into lines, how a text is looked up in its
 * groups, which language start-up picks, and how a whole window is rewritten. The table and the
 * current language are state shared by the tests, so init() sets both again before each test
 * function and data row; a test that needs another table loads it afterwards. The start-up
 * language is tested by running this same program as a child with a changed environment, and
 * main() answers such a run with two lines instead of starting the tests.
 */
#include "TestEnv.h"

#include "translate/Translate.h"
#include "translate/TranslateComponent.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryFile>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

// Run as a child with another locale: prints what start-up chose.
static const char kChildFlag[] = "--print-start-language";

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// rows for the slot of the same name without that ending, and init() and cleanup() wrap each row.
// loadTable() is no slot, so it is not run as a test.
class TestTranslate : public QObject
{
    Q_OBJECT

private:
    // Loads Content as the text table for one test; cleanup() brings the shipped one back.
    void loadTable(const QByteArray &Content)
    {
        // Replacing the pointer also deletes an earlier file. The member keeps the new one alive
        // after this method returns, because QTemporaryFile removes its file from disk when it is
        // destroyed.
        m_tableFile.reset(new QTemporaryFile);
        QVERIFY(m_tableFile->open());
        m_tableFile->write(Content);
        // Written bytes may still sit in the buffer of the file object, while LoadTextTable() gets
        // nothing but a name. Without the flush it could find an empty file.
        m_tableFile->flush();
        LoadTextTable(m_tableFile->fileName());
    }

    std::unique_ptr<QTemporaryFile> m_tableFile;

private slots:
    void init()
    {
        // missingTable() leaves an empty table behind and translateStrings() after it needs the
        // shipped texts, so this call has to load the table again.
        InitTranslation();
        // InitTranslation() chooses by the locale of the machine. Fixing English here keeps the
        // results the same everywhere.
        SetCurrentLanguage(QStringLiteral("en"));
    }
    // Deletes the temporary file only; the texts read from it stay loaded until the next init().
    void cleanup() { m_tableFile.reset(); }

    // Works on the raw resource bytes, since splitting into lines would hide which kind of break
    // ends each line.
    void shippedTableBytes()
    {
        QFile file(QStringLiteral(":/translate"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The first 29 groups stay exactly as first written.
        const QByteArray lastOriginal("fr=Hauteur\r\n\r\n");
        // If the group is missing, indexOf() gives -1 and end becomes 14 - 1 = 13, so the check
        // below fails. A match at position 0 fails too, as other groups must come first.
        const qsizetype end = bytes.indexOf(lastOriginal) + lastOriginal.size();
        QVERIFY(end > lastOriginal.size());
        const QByteArray original = bytes.left(end);
        // 29 groups of 8 lines make 232 line ends: 231 CR LF pairs and one lone line feed. That is
        // why the LF count is one above the CR count.
        QCOMPARE(original.count("\r\n"), 231);
        QCOMPARE(original.count('\n'), 232);
        QCOMPARE(original.count('\r'), 231);
        // The one lone line feed sits between the Italian and French lines of "후원하기".
        const qsizetype lone = original.indexOf("it=Dona\nfr=Donner\r\n");
        QVERIFY(lone > 0);
        // Texts added after them: whole groups, CR LF everywhere.
        const QByteArray added = bytes.mid(end);
        // Equal counts mean that no LF stands without its CR here, and the next line shows that no
        // CR stands without its LF.
        QCOMPARE(added.count('\n'), added.count("\r\n"));
        QCOMPARE(added.count('\r'), added.count("\r\n"));
        QVERIFY(added.isEmpty() || (added.startsWith("ko=") && added.endsWith("\r\n\r\n")));
    }

    void shippedTableLines()
    {
        const QStringList table = TextTable();
        QVERIFY(table.size() >= 232);
        // A group is seven language lines and one empty line. The final break adds no line of its
        // own, so the last group also has exactly eight, and 29 groups give 232 lines.
        QCOMPARE(table.size() % 8, 0);
        const int groups = int(table.size() / 8);
        // One empty line for each group and no more; an extra one would shift the fixed positions
        // used in the loop below.
        QCOMPARE(table.count(QString()), groups);
        const QStringList codes = {"ko", "en", "ja", "zh", "ru", "it", "fr"};
        for (int group = 0; group < groups; ++group) {
            for (int i = 0; i < 7; ++i) {
                const QString line = table.at(group * 8 + i);
                QVERIFY2(line.startsWith(codes.at(i) + QLatin1Char('=')), qPrintable(line));
                // The code and "=" take three characters, so a longer line is one whose text is
                // not empty.
                QVERIFY2(line.size() > 3, qPrintable(line));
            }
            QVERIFY(table.at(group * 8 + 7).isEmpty());
        }
        QCOMPARE(table.at(0), QStringLiteral("ko=Pictrail"));
        // Index 224 is 28 * 8, the first line of group 29, which is the last of the original ones.
        QCOMPARE(table.at(231 - 7), QStringLiteral("ko=세로크기"));
        // Group 16 in Russian is written in Cyrillic letters, not the Latin "OK".
        QCOMPARE(table.at(15 * 8 + 4), QStringLiteral("ru=\u041E\u041A"));
    }

    void splitTextTable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("no final break") << QByteArray("a=1") << QStringList{"a=1"};
        QTest::newRow("final break adds no line") << QByteArray("a=1\r\n") << QStringList{"a=1"};
        QTest::newRow("three kinds of break")
            << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
        // Breaks here are CR LF, CR LF, LF, LF, CR, CR. Six breaks end six lines, four of them
        // empty, and nothing follows the last one.
        QTest::newRow("empty lines kept")
            << QByteArray("a\r\n\r\nb\n\n\r\r") << QStringList{"a", "", "b", "", "", ""};
        // The first CR ends "a". The second pairs up with the LF as a single break and ends an
        // empty line.
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("byte order mark skipped")
            << QByteArray("\xEF\xBB\xBFko=\xEC\xA4\x80\xEB\xB9\x84\r\n")
            << QStringList{QStringLiteral("ko=준비")};
        QTest::newRow("only a byte order mark") << QByteArray("\xEF\xBB\xBF") << QStringList();
    }
    void splitTextTable()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitTextTable(content), lines);
    }

    void translate_data()
    {
        // Qt Test turns plain string literals into QString as UTF-8 when they are streamed into a
        // row, so the Korean and Japanese texts need no wrapper.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ja") << "ja"
                            << "준비"
                            << ""
                            << "準備完了";
        QTest::newRow("de falls back to English") << "de"
                                                  << "준비"
                                                  << ""
                                                  << "Ready";
        QTest::newRow("ASCII case ignored") << "ko"
                                            << "ready"
                                            << ""
                                            << "준비";
        // Codes compare with case, unlike texts, so "EN" matches no line of the group. The English
        // line is used then, not the current language "ja".
        QTest::newRow("EN is no code, English fallback") << "ja"
                                                         << "準備完了"
                                                         << "EN"
                                                         << "Ready";
        QTest::newRow("Lang beats current") << "ja"
                                            << "준비"
                                            << "ru"
                                            << "Готово";
        QTest::newRow("from French to Chinese") << "zh"
                                                << "Prêt"
                                                << ""
                                                << "准备";
        // "PRÊT" folds to "prÊt", which differs from "prêt" in the table. As nothing is found, the
        // text comes back as it was given.
        QTest::newRow("only A-Z fold") << "ko"
                                       << "PRÊT"
                                       << ""
                                       << "PRÊT";
        QTest::newRow("slot kept") << "fr"
                                   << "Convert to %s"
                                   << ""
                                   << "Convertir en %s";
        QTest::newRow("lone LF group, it") << "it"
                                           << "후원하기"
                                           << ""
                                           << "Dona";
        QTest::newRow("lone LF group, fr") << "fr"
                                           << "후원하기"
                                           << ""
                                           << "Donner";
        QTest::newRow("Cyrillic OK") << "ja"
                                     << "ОК"
                                     << ""
                                     << "OK";
        QTest::newRow("Latin OK") << "zh"
                                  << "ok"
                                  << ""
                                  << "确认";
        QTest::newRow("unknown") << "ja"
                                 << "JPG"
                                 << ""
                                 << "JPG";
        QTest::newRow("ellipsis") << "ja"
                                  << "…"
                                  << ""
                                  << "…";
        // The text is in no group, yet the marker is still converted: each backslash followed by a
        // small n becomes one carriage return.
        QTest::newRow("backslash n") << "ja"
                                     << "a\\nb\\n"
                                     << ""
                                     << "a\rb\r";
        QTest::newRow("backslash N kept") << "ja"
                                          << "a\\Nb"
                                          << ""
                                          << "a\\Nb";
        QTest::newRow("empty") << "ja"
                               << ""
                               << ""
                               << "";
        // A text has to match as a whole; "Read" is just the beginning of "Ready".
        QTest::newRow("part of a text") << "ja"
                                        << "Read"
                                        << ""
                                        << "Read";
        QTest::newRow("code is no text") << "ja"
                                         << "en"
                                         << ""
                                         << "en";
    }
    void translate()
    {
        QFETCH(QString, current);
        QFETCH(QString, text);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        SetCurrentLanguage(current);
        QCOMPARE(Translate(text, lang), expected);
    }

    void translateOwnTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        // Group 1: codes compare exactly; group 2: no English; group 3: "=" inside a text and a
        // line break marker; group 4: codes out of the usual order.
        QTest::newRow("exact code") << "가"
                                    << "EN"
                                    << "Upper";
        QTest::newRow("exact code, lower") << "가"
                                           << "en"
                                           << "lower";
        // With neither a French nor an English line in the group, the text that was asked for is
        // the last resort.
        QTest::newRow("no English, no language") << "나"
                                                 << "fr"
                                                 << "나";
        QTest::newRow("no English, language") << "나"
                                              << "ja"
                                              << "ナ";
        // Just the first "=" separates code from text, so "ko=a=b" holds "a=b". The marker in the
        // Japanese line comes out as a carriage return.
        QTest::newRow("= in text") << "a=b"
                                   << "ja"
                                   << "x\ry";
        // The lookup compares with the table text as stored, where the marker is still a backslash
        // and an n. Converting before searching would miss this group.
        QTest::newRow("found by its translation") << "x\\ny"
                                                  << "ko"
                                                  << "a=b";
        QTest::newRow("order free") << "라"
                                    << "ja"
                                    << "ラ";
        // The line "bare" belongs to the last group but has no code. If it counted as a text, the
        // answer would be "라" from the Korean line.
        QTest::newRow("line without =") << "bare"
                                        << "ko"
                                        << "bare";
    }
    void translateOwnTable()
    {
        QFETCH(QString, text);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        // Mixes all three kinds of break, also for the empty lines between groups, so grouping
        // must not depend on CR LF. The last group ends with the file, without an empty line after
        // it.
        loadTable("\xEF\xBB\xBF"
                  "ko=가\r\nEN=Upper\r\nen=lower\r\n\r\n"
                  "ko=나\nja=ナ\n\n"
                  "ko=a=b\rja=x\\ny\r\r"
                  "ja=ラ\r\nen=Ra\r\nko=라\r\nbare\r\n");
        QCOMPARE(Translate(text, lang), expected);
    }

    void missingTable()
    {
        // A file that can't be opened must leave an empty table, not the one loaded before. Texts
        // then come back unchanged, apart from the line break marker.
        LoadTextTable(QStringLiteral(":/no-such-table"));
        QVERIFY(TextTable().isEmpty());
        SetCurrentLanguage(QStringLiteral("ja"));
        QCOMPARE(Translate(QStringLiteral("준비")), QStringLiteral("준비"));
        QCOMPARE(Translate(QStringLiteral("Ready"), QStringLiteral("ko")), QStringLiteral("Ready"));
        QCOMPARE(Translate(QStringLiteral("줄\\n바꿈")), QStringLiteral("줄\r바꿈"));
    }

    void translateStrings()
    {
        SetCurrentLanguage(QStringLiteral("fr"));
        // The entries start in different languages, Korean and English, because a text is found by
        // any language of its group. The unknown and the empty entry must stay in place unchanged.
        QStringList list = {"원본크기", "Width", "세로크기", "JPG", ""};
        TranslateStrings(&list);
        QCOMPARE(list, (QStringList{"Original", "Largeur", "Hauteur", "JPG", ""}));
        // A null list must be accepted and left alone.
        TranslateStrings(nullptr);
    }

    // Start-up in a child process, so the locale comes from its environment as in the program.
    void startLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("ready");
        QTest::newRow("ja_JP.UTF-8") << "ja_JP.UTF-8"
                                     << "ja"
                                     << "準備完了";
        QTest::newRow("ko_KR.UTF-8") << "ko_KR.UTF-8"
                                     << "ko"
                                     << "준비";
        QTest::newRow("fr_FR") << "fr_FR"
                               << "fr"
                               << "Prêt";
        QTest::newRow("de_DE.UTF-8") << "de_DE.UTF-8"
                                     << "de"
                                     << "Ready";
        QTest::newRow("C") << "C"
                           << "en"
                           << "Ready";
        QTest::newRow("POSIX") << "POSIX"
                               << "en"
                               << "Ready";
        QTest::newRow("none") << ""
                              << "en"
                              << "Ready";
    }
    void startLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, language);
        QFETCH(QString, ready);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These variables take precedence over LANG or over what it implies. One left over from
        // the caller's environment would decide the language instead of the row under test.
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        // The "none" row needs LANG to be absent, which is not the same as being set to an empty
        // value.
        if (lang.isEmpty())
            env.remove(QStringLiteral("LANG"));
        else
            env.insert(QStringLiteral("LANG"), lang);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
        // Gives false after 30 seconds, and also when the child could not be started.
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList out = QString::fromUtf8(child.readAllStandardOutput()).split('\n');
        // value() gives an empty string where a line is missing, so short output fails the
        // comparison instead of reading outside the list. In the "de" row the language stays "de"
        // although the text falls back to English.
        QCOMPARE(out.value(0), language);
        QCOMPARE(out.value(1), ready);
    }

    void translateComponent()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("버전"));
        auto *layout = new QVBoxLayout(&window);

        auto *combo = new QComboBox(&window);
        combo->addItems({"원본크기", "가로크기", "세로크기"});
        combo->setCurrentIndex(2);
        // Created after the set-up calls, because filling the box and choosing index 2 change the
        // current index themselves and would be counted.
        QSignalSpy comboChanged(combo, &QComboBox::currentIndexChanged);

        auto *view = new QTreeView(&window);
        auto *model = new QStandardItemModel(2, 3, view);
        model->setHorizontalHeaderLabels({"파일이름", "타입", "상태"});
        view->setModel(model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Selects the second row, to show later that translating the headers does not reset the
        // view or its model.
        view->selectionModel()->select(model->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        auto *menu = new QMenu(view);
        QAction *del = menu->addAction(QStringLiteral("선택된 목록 삭제"));
        // A nested menu, so that both its title and the action inside it have to be reached.
        QMenu *sub = menu->addMenu(QStringLiteral("환경설정"));
        QAction *inner = sub->addAction(QStringLiteral("모든 목록 삭제"));

        auto *group = new QGroupBox(QStringLiteral("변환옵션"), &window);
        auto *groupLayout = new QVBoxLayout(group);
        auto *label = new QLabel(QStringLiteral("저장형식 :"), group);
        auto *radio = new QRadioButton(QStringLiteral("원본 파일 폴더"), group);
        auto *button = new QPushButton(QStringLiteral("폴더 선택"), group);
        button->setToolTip(QStringLiteral("준비"));
        // "준비" is in the table and would become "準備完了". If it is still there at the end, the field
        // was left out on purpose, not for want of a match; the same goes for the tool tip above.
        auto *edit = new QLineEdit(QStringLiteral("준비"), group);
        // Belongs to the window as a child object but sits in no menu, so it can't be found by
        // walking through menus alone.
        auto *action = new QAction(QStringLiteral("후원하기"), &window);
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        auto *picture = new QLabel(group);
        // Setting a text on a QLabel drops its picture, so a label that shows a pixmap must not be
        // given one, not even an empty text.
        picture->setPixmap(pixmap);
        for (QWidget *w : std::initializer_list<QWidget *>{label, radio, button, edit, picture})
            groupLayout->addWidget(w);
        layout->addWidget(combo);
        layout->addWidget(view);
        layout->addWidget(group);

        // The main window's call: no language given, the one chosen at start-up is used.
        SetCurrentLanguage(QStringLiteral("ja"));
        TranslateComponent(&window);

        QCOMPARE(window.windowTitle(), QStringLiteral("Version"));
        QCOMPARE(combo->itemText(0), QStringLiteral("元"));
        QCOMPARE(combo->itemText(1), QStringLiteral("横サイズ"));
        QCOMPARE(combo->itemText(2), QStringLiteral("縦サイズ"));
        QCOMPARE(combo->currentIndex(), 2);
        // No signal means the entries were changed in place. Clearing and refilling the box would
        // move the current index and set off whatever listens to it.
        QCOMPARE(comboChanged.count(), 0);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ファイル名"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("タイプ"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("状態"));
        QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList{model->index(1, 0)});
        QCOMPARE(del->text(), QStringLiteral("削除"));
        QCOMPARE(sub->title(), QStringLiteral("設定"));
        QCOMPARE(inner->text(), QStringLiteral("すべて削除"));
        QCOMPARE(group->title(), QStringLiteral("変換オプション"));
        QCOMPARE(label->text(), QStringLiteral("フォーマット"));
        QCOMPARE(radio->text(), QStringLiteral("元のファイルフォルダ"));
        QCOMPARE(button->text(), QStringLiteral("フォルダを選択"));
        QCOMPARE(action->text(), QStringLiteral("寄付"));
        QCOMPARE(button->toolTip(), QStringLiteral("준비"));
        QCOMPARE(edit->text(), QStringLiteral("준비"));
        QVERIFY(!picture->pixmap().isNull());

        // Translated anew from what it shows, into Korean: the title follows the language too.
        TranslateComponent(&window, QStringLiteral("ko"));
        // A language passed to TranslateComponent() also becomes the current one. The Korean texts
        // checked below were found through the Japanese ones shown before.
        QCOMPARE(CurrentLanguage(), QStringLiteral("ko"));
        QCOMPARE(window.windowTitle(), QStringLiteral("버전"));
        QCOMPARE(combo->itemText(1), QStringLiteral("가로크기"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("상태"));
        QCOMPARE(inner->text(), QStringLiteral("모든 목록 삭제"));
        QCOMPARE(label->text(), QStringLiteral("저장형식 :"));

        // Without a window there is nothing to rewrite, but the language still has to change.
        TranslateComponent(nullptr, QStringLiteral("it"));
        QCOMPARE(CurrentLanguage(), QStringLiteral("it"));
    }
};

// Has two roles: the short answer for startLanguage() when the flag is the sole argument, and
// otherwise the normal test run.
int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kChildFlag) == 0) {
        // The child leaves before TestEnvironment is built, so it sees the environment that the
        // parent prepared. It shows no widgets, so QCoreApplication is enough.
        QCoreApplication app(argc, argv);
        InitTranslation();
        const QString out = CurrentLanguage() + '\n' + Translate(QStringLiteral("준비")) + '\n';
        // The parent decodes the output as UTF-8 and splits it at line feeds: first the language
        // code, then the translation of "준비".
        std::fputs(out.toUtf8().constData(), stdout);
        return 0;
    }
    // Built before the application and, as locals are destroyed in reverse order, gone after it.
    // The tests create widgets and therefore need a full QApplication.
    TestEnvironment env;
    QApplication app(argc, argv);
    TestTranslate tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_translate.moc"
