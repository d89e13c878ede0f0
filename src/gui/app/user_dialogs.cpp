#include "gui/app/user_dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

QStringList QtFilters(const QString& filter) {
    // "Name (*.a)|*.a|Other|*.b": the names carry the patterns QFileDialog matches on; a name
    // without a pattern list gets the one that follows it.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!name.contains(QLatin1Char('('))) {
            name += QStringLiteral(" (") + patterns + QLatin1Char(')');
        }
        filters << name;
    }
    return filters;
}

namespace {

class QtUserDialogs final : public UserDialogs {
  public:
    QString OpenFileName(QWidget* parent, const QString& filter, int& filterIndex) override {
        const QStringList filters = QtFilters(filter);
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilters(filters);
        if (filterIndex >= 1 && filterIndex <= filters.size()) {
            dialog.selectNameFilter(filters[filterIndex - 1]);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        return dialog.selectedFiles().constFirst();
    }

    QString SaveFileName(QWidget* parent, const QString& filter, int& filterIndex,
                         const QString& proposedName, const QString& defaultSuffix,
                         bool confirmOverwrite) override {
        const QStringList filters = QtFilters(filter);
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        if (filterIndex >= 1 && filterIndex <= filters.size()) {
            dialog.selectNameFilter(filters[filterIndex - 1]);
        }
        dialog.selectFile(proposedName);
        dialog.setDefaultSuffix(defaultSuffix);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        return dialog.selectedFiles().constFirst();
    }

    void Message(QWidget* parent, const QString& text, Icon icon) override {
        const QString title = QCoreApplication::applicationName();
        switch (icon) {
            case Icon::Information:
                QMessageBox::information(parent, title, text);
                break;
            case Icon::Warning:
                QMessageBox::warning(parent, title, text);
                break;
            case Icon::Error:
                QMessageBox::critical(parent, title, text);
                break;
        }
    }

    bool Question(QWidget* parent, const QString& text) override {
        return QMessageBox::question(parent, QCoreApplication::applicationName(), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

    SaveChoice AskToSave(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        // The same words on every desktop: some styles would name Discard after closing.
        box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
        box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
            case QMessageBox::Save:
                return SaveChoice::Save;
            case QMessageBox::Discard:
                return SaveChoice::Discard;
            default:
                return SaveChoice::Cancel;
        }
    }

    bool ChooseFont(QWidget* parent, QFont& font) override {
        bool ok = false;
        QFont chosen = QFontDialog::getFont(&ok, font, parent);
        if (ok)
            font = chosen;
        return ok;
    }

    bool SetupPrinter(QWidget* parent, QPrinter& printer) override {
        // The print dialog chooses the printer; on a desktop without a printing system it offers
        // "Print to File (PDF)" alone. Pages and copies are the print command's own choices.
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Printer setup"));
        dialog.setOptions(QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize);
        // The set-up prints nothing, so its button does not say "Print".
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
                ok->setText(QStringLiteral("&OK"));
            }
        }
        return dialog.exec() == QDialog::Accepted;
    }

    bool ChoosePrinter(QWidget* parent, QPrinter& printer) override {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }

    void OpenUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

UserDialogs* installed = nullptr;

}  // namespace

UserDialogs& UserDialogs::Get() {
    static QtUserDialogs qt;
    return installed ? *installed : qt;
}

void UserDialogs::Install(UserDialogs* dialogs) {
    installed = dialogs;
}
