/*
 * Builds a modal form for one custom signature and writes it, with SaveSignatureRecord, to a
 * signature file the user picks. The constructor lays out the fields from kFields, each with a
 * help button whose tooltip comes from HelpText. Widgets get object names from their numeric ids,
 * and OnSave and OnHelp find them again by those ids. OnChooseTarget must succeed before OnSave
 * does anything, since it creates the file and sets target_. Enter, Return and Escape are
 * swallowed, so only the buttons and the window frame close the dialog.
 */
#include "app/RawSettingDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/ChooseFile.h"
#include "app/UiHooks.h"
#include "raw/SignatureFile.h"

namespace tarnwick {
namespace {

// Object name for an id, e.g. 1292 gives "id1292"; the Control lookups use the same ids.
QString Name(int id) {
    return QStringLiteral("id%1").arg(id);
}

// One labelled edit of the form: its edit id, its help button id, and whether only digits may be
// typed.
struct FieldRow {
    const char* label;
    int id;
    int helpId;
    bool digitsOnly;
};

// In the dialog's order; the check box sits between the size width and the
// header size.
const FieldRow kFields[] = {
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "File Extention :"), 1292, 1306, false},
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "Starting Signature :"), 1293, 1307, false},
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "Ending Signature :"), 1294, 1308, false},
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "Offset to Size Byte :"), 1295, 1309, true},
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "Number Of Bytes In Size :"), 1296, 1310, true},
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "Header size :"), 1297, 1312, true},
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "Size_to_skip_WhileParsing :"), 1298, 1313, true},
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "Approx file size :"), 1299, 1314, true},
    {QT_TRANSLATE_NOOP("tarnwick::RawSettingDlg", "Put Under Category :"), 1300, 1315, false},
};

}  // namespace

// afterClick only changes the extension's text; every other id gives the same text either way, and
// an id not listed gives an empty string.
QString RawSettingDlg::HelpText(int buttonId, bool afterClick) {
    switch (buttonId) {
        case 1306:
            return afterClick ? tr("here enter the file extentiom .\n Example "
                                   "'jpg','mp3','avi',..etc.\n Do "
                                   "not put a dot(.) before extention(i.e .mp3)")
                              : tr("Enter file extention .\n Example 'jpg','mp3','avi',..etc.\n Do "
                                   "not put a "
                                   "dot(.) before extention(i.e .mp3)");
        case 1307:
            return tr(
                "here enter the file signature that happens to be in the starting of the "
                "file.\n example 0x89,0x50,0x4E,0x47  for png File");
        case 1308:
            return tr(
                "here enter the file signature that happens to be in the end of the file.\n "
                "Example 0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82 for png File.\n its optional "
                "Field .you can leave it if you dont know .");
        case 1309:
            return tr(
                "if  the size of file is given in the header and you know its offset please "
                "enter that offset here.\n its optional Field .you can leave it if you don't "
                "know.");
        case 1310:
            return tr(
                "if  you know how many bytes represents size please enter that number of "
                "bytes  here.\n its optional Field .you can leave it ifyou  don't know.");
        // 1311 has no edit of its own; it is the help button beside the check box.
        case 1311:
            return tr(
                "check this checkbox if the size alkso includes the header size else leave "
                "it.\n its optional Field .you can leave it if you don't know.");
        case 1312:
            return tr(
                "please enter the header size in bytes here.\n its optional Field .you can "
                "leave it if you don't know.");
        case 1313:
            return tr(
                "when we find the file signature you mentioned  above we can skip further "
                "file scanning by an amount you enter here.\n For example mp3 are generally "
                "greater then 2 mb .so you can enter 2097152 bytes here.\n its optional Field "
                ".you can leave it .");
        case 1314:
            return tr(
                "please enter approx file size here.\n its optional Field .you can leave it if "
                "you don't know.");
        case 1315:
            return tr("here enter the name of category you want to put these files under");
        default:
            return QString();
    }
}

RawSettingDlg::RawSettingDlg(QWidget* parent) : QDialog(parent), reporter_(this) {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setModal(true);
    auto* outer = new QVBoxLayout(this);

    auto* fields = new QGroupBox(tr("File Setting:"), this);
    auto* grid = new QGridLayout(fields);
    int row = 0;
    for (const FieldRow& field : kFields) {
        // Putting the check box in front of the header size row gives it a row of its own and
        // moves every later field down by one, e.g. header size lands on row 6 instead of 5.
        if (field.id == 1297) {
            includesHeader_ = new QCheckBox(tr("Size includes header size"), fields);
            includesHeader_->setObjectName(Name(1255));
            grid->addWidget(includesHeader_, row, 1);
            AddHelp(grid, row++, 1311);
        }
        AddField(grid, row, tr(field.label), field.id, field.digitsOnly);
        AddHelp(grid, row++, field.helpId);
    }
    outer->addWidget(fields);

    auto* target = new QGroupBox(tr("Select Path to Save Entries"), this);
    auto* targetRow = new QHBoxLayout(target);
    path_ = new QLineEdit(target);
    path_->setObjectName(Name(1303));
    path_->setReadOnly(true);
    auto* choose = new QPushButton(tr("..."), target);
    choose->setObjectName(Name(1229));
    auto* save = new QPushButton(tr("Save"), target);
    save->setObjectName(Name(1269));
    save->setToolTip(tr("Save"));
    targetRow->addWidget(path_, 1);
    targetRow->addWidget(choose);
    targetRow->addWidget(save);
    outer->addWidget(target);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(Name(1));
    ok->setToolTip(tr("OK"));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(Name(2));
    cancel->setToolTip(tr("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    // No default button: Enter presses nothing.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(choose, &QPushButton::clicked, this, &RawSettingDlg::OnChooseTarget);
    connect(save, &QPushButton::clicked, this, &RawSettingDlg::OnSave);
    // OK only closes the dialog; only the Save button writes a record.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

RawSettingDlg::~RawSettingDlg() {
    // Closing the reporter stops anything still queued for this dialog from running once it is
    // gone.
    reporter_.Close();
}

QLineEdit* RawSettingDlg::AddField(QGridLayout* grid, int row, const QString& label, int id,
                                   bool digitsOnly) {
    auto* parent = grid->parentWidget();
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(Name(id));
    if (digitsOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    grid->addWidget(edit, row, 1);
    return edit;
}

void RawSettingDlg::AddHelp(QGridLayout* grid, int row, int helpId) {
    auto* help = new QToolButton(grid->parentWidget());
    help->setObjectName(Name(helpId));
    help->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    help->setIconSize(QSize(16, 16));
    help->setAutoRaise(true);
    help->setToolTip(HelpText(helpId, false));
    // The id is captured by value, so each button reports its own id.
    connect(help, &QToolButton::clicked, this, [this, helpId] { OnHelp(helpId); });
    grid->addWidget(help, row, 2);
}

void RawSettingDlg::OnHelp(int buttonId) {
    // When no button answers to the id, nothing happens.
    auto* help = Control<QToolButton>(buttonId);
    if (!help) return;
    // The tooltip is replaced by the after-click text and keeps it for later hovers; it is shown
    // at the button's bottom-right corner in screen coordinates.
    help->setToolTip(HelpText(buttonId, true));
    QToolTip::showText(help->mapToGlobal(QPoint(help->width(), help->height())), help->toolTip(),
                       help);
}

void RawSettingDlg::OnChooseTarget() {
    const QString path = ChooseFile(this, FileChoice::SaveAs);
    // A failed or cancelled choice leaves no target, not the previous one.
    target_.clear();
    path_->clear();
    if (!CreateSignatureFile(path.toStdString(), reporter_)) return;
    target_ = path;
    path_->setText(path);
}

void RawSettingDlg::OnSave() {
    // Without a created target file there is nowhere to write, so nothing is read from the form.
    if (target_.isEmpty()) return;
    SignatureInput input;
    // Each field is passed as typed, including the numeric ones, which may be empty.
    input.extension = Control<QLineEdit>(1292)->text().toStdString();
    input.startSignature = Control<QLineEdit>(1293)->text().toStdString();
    input.endSignature = Control<QLineEdit>(1294)->text().toStdString();
    input.sizeOffset = Control<QLineEdit>(1295)->text().toStdString();
    input.sizeByteCount = Control<QLineEdit>(1296)->text().toStdString();
    input.sizeIncludesHeader = includesHeader_->isChecked();
    input.headerSize = Control<QLineEdit>(1297)->text().toStdString();
    input.skipSize = Control<QLineEdit>(1298)->text().toStdString();
    input.approxFileSize = Control<QLineEdit>(1299)->text().toStdString();
    input.category = Control<QLineEdit>(1300)->text().toStdString();
    // The dialog stays open after a save, so several records can go to the same file in one
    // session.
    if (SaveSignatureRecord(target_.toStdString(), input, reporter_))
        SaveScreenshot(this, "dialog155-RawSettingDlg-saved");
}

void RawSettingDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Accepting the event keeps QDialog from treating Enter as a press of a default button or
    // Escape as reject.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RawSettingDlg::showEvent(QShowEvent* event) {
    // The base handler runs first, so the window is shown before SaveScreenshot is called.
    QDialog::showEvent(event);
    SaveScreenshot(this, "dialog155-RawSettingDlg");
}

}  // namespace tarnwick
