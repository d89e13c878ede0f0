#pragma once

// UserDialogs for tests: answers come from queues filled by the test, in order, and every
// message, question and opened address is recorded. An unexpected dialog fails the test instead
// of blocking it.

#include <QPrinter>
#include <QStringList>
#include <QTest>
#include <deque>

#include "gui/app/user_dialogs.h"

class ScriptedDialogs : public UserDialogs {
  public:
    struct FileAnswer {
        QString name;  // empty: the user cancels
        int filterIndex = 1;
    };

    std::deque<FileAnswer> openAnswers;
    std::deque<FileAnswer> saveAnswers;
    std::deque<bool> questionAnswers;
    std::deque<SaveChoice> saveChoices;
    std::deque<bool> fontAnswers;
    std::deque<bool> printerAnswers;
    QFont fontToChoose;
    QString printToFile;   // when set, print jobs go to this PDF file
    bool urlsOpen = true;  // false: no program can be started for an address, as without a browser

    QStringList messages;
    QStringList questions;
    QStringList saveQuestions;  // every question about unsaved work
    QList<QUrl> openedUrls;
    QStringList saveProposals;  // the proposed name of each save dialog

    ScriptedDialogs() { UserDialogs::Install(this); }
    ~ScriptedDialogs() override { UserDialogs::Install(nullptr); }

    QString OpenFileName(QWidget*, FileKind, const QString&, int& filterIndex) override {
        if (openAnswers.empty()) {
            QTest::qFail("unexpected open dialog", __FILE__, __LINE__);
            return {};
        }
        FileAnswer a = openAnswers.front();
        openAnswers.pop_front();
        if (!a.name.isEmpty())
            filterIndex = a.filterIndex;
        return a.name;
    }
    QString SaveFileName(QWidget*, FileKind, const QString&, int& filterIndex,
                         const QString& proposedName, const QString&, bool) override {
        saveProposals << proposedName;
        if (saveAnswers.empty()) {
            QTest::qFail("unexpected save dialog", __FILE__, __LINE__);
            return {};
        }
        FileAnswer a = saveAnswers.front();
        saveAnswers.pop_front();
        if (!a.name.isEmpty())
            filterIndex = a.filterIndex;
        return a.name;
    }
    void Message(QWidget*, const QString& text, Icon) override { messages << text; }
    bool Question(QWidget*, const QString& text) override {
        questions << text;
        if (questionAnswers.empty())
            return false;
        bool a = questionAnswers.front();
        questionAnswers.pop_front();
        return a;
    }
    SaveChoice AskToSave(QWidget*, const QString& text) override {
        saveQuestions << text;
        if (saveChoices.empty()) {
            QTest::qFail("unexpected question about unsaved work", __FILE__, __LINE__);
            return SaveChoice::Cancel;
        }
        const SaveChoice a = saveChoices.front();
        saveChoices.pop_front();
        return a;
    }
    bool ChooseFont(QWidget*, QFont& font) override {
        bool a = fontAnswers.empty() ? false : fontAnswers.front();
        if (!fontAnswers.empty())
            fontAnswers.pop_front();
        if (a)
            font = fontToChoose;
        return a;
    }
    bool SetupPrinter(QWidget*, QPrinter& printer) override { return Printer(printer); }
    bool ChoosePrinter(QWidget*, QPrinter& printer) override { return Printer(printer); }
    bool OpenUrl(const QUrl& url) override {
        openedUrls << url;
        return urlsOpen;
    }

  private:
    bool Printer(QPrinter& printer) {
        bool a = printerAnswers.empty() ? true : printerAnswers.front();
        if (!printerAnswers.empty())
            printerAnswers.pop_front();
        if (a && !printToFile.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printToFile);
        }
        return a;
    }
};
