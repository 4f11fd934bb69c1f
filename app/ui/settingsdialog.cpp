/*
 * Builds a fixed-size settings window whose widgets report each user change as a signal and whose
 * getters and setters read and feed back values. The constructor builds the widgets, selects the
 * stored theme and only then connects the signals. The address is passed through
 * QimDeviceControl::canonicalIpv4 before it is reported. Choosing a language or theme also reveals
 * a restart notice.
 */
#include "settingsdialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "karsettings.h"
#include "qimdevicecontrol.h"

namespace {

const char *const kAddressPattern =
    "^(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
    "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$";

// These are button ids in the language group, and language() returns the checked button's id.
constexpr int kRussian = 96;
constexpr int kEnglish = 31;
// This matches the four items added to the melody box, so valid indexes run from 0 to 3.
constexpr int kMelodyLevels = 4;

QSpacerItem *expandingSpacer()
{
    // The spacer expands horizontally and pushes the widgets after it to the row's right edge.
    return new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QHBoxLayout *labelledRow(QLabel *label, QWidget *field)
{
    auto *row = new QHBoxLayout;
    label->setBuddy(field);
    row->addWidget(label);
    row->addWidget(field);
    return row;
}

} // namespace

SettingsDialog::SettingsDialog(KarSettings *settings)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                           | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      m_settings(settings)
{
    // Closing, through OK as well, only hides the dialog, and the object keeps its values until it
    // is deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildLayout();
    const QString stored =
        m_settings ? m_settings->value(QStringLiteral("main/theme"), QStringLiteral("white")).toString()
                   : QStringLiteral("white");
    // Selecting before connectSignals keeps the initial choice from emitting themeChanged or
    // showing the restart notice.
    m_themeBox->setCurrentIndex(themeIndex(stored));
    connectSignals();
}

void SettingsDialog::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    // The window manager on X11 ignores the fixed-size hint: the layout keeps the size instead.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_ipEdit = new QLineEdit(this);
    m_ipEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(kAddressPattern)), m_ipEdit));
    layout->addLayout(labelledRow(new QLabel(tr("IP &Address:"), this), m_ipEdit));

    auto *capitalizeRow = new QHBoxLayout;
    m_capitalizeBox = new QCheckBox(tr("&Capitalize artist names"), this);
    capitalizeRow->addItem(expandingSpacer());
    capitalizeRow->addWidget(m_capitalizeBox);
    layout->addLayout(capitalizeRow);

    m_melodyBox = new QComboBox(this);
    m_melodyBox->addItems({tr("Mute"), tr("Low"), tr("Normal"), tr("Loud")});
    layout->addLayout(labelledRow(new QLabel(tr("Melody &volume:"), this), m_melodyBox));

    auto *languageRow = new QHBoxLayout;
    auto *languageButtons = new QVBoxLayout;
    m_languageGroup = new QButtonGroup(this);
    m_languageGroup->setExclusive(true);
    auto *russian = new QRadioButton(QStringLiteral("&Русский"), this);
    auto *english = new QRadioButton(QStringLiteral("&English"), this);
    m_languageGroup->addButton(russian, kRussian);
    m_languageGroup->addButton(english, kEnglish);
    languageButtons->addWidget(russian);
    languageButtons->addWidget(english);
    // The label's mnemonic reaches the group through its first button; without a buddy the
    // label would show its ampersand.
    auto *languageLabel = new QLabel(tr("&Language:"), this);
    languageLabel->setBuddy(russian);
    languageRow->addWidget(languageLabel);
    languageRow->addLayout(languageButtons);
    layout->addLayout(languageRow);

    m_themeBox = new QComboBox(this);
    m_themeBox->addItem(tr("White"), QStringLiteral("white"));
    m_themeBox->addItem(tr("Black"), QStringLiteral("black"));
    layout->addLayout(labelledRow(new QLabel(tr("&Theme:"), this), m_themeBox));

    m_restartNotice = new QLabel(tr("Application restart is required"), this);
    m_restartNotice->setStyleSheet(QStringLiteral("QLabel { color: red }"));
    m_restartNotice->setAlignment(Qt::AlignCenter);
    m_restartNotice->hide();
    layout->addWidget(m_restartNotice);

    auto *buttonRow = new QHBoxLayout;
    auto *okButton = new QPushButton(tr("OK"), this);
    // OK only closes the dialog, because every value was already reported by a signal when it
    // changed.
    connect(okButton, &QPushButton::clicked, this, &QDialog::close);
    buttonRow->addItem(expandingSpacer());
    buttonRow->addWidget(okButton);
    layout->addLayout(buttonRow);
}

void SettingsDialog::connectSignals()
{
    // QLineEdit emits editingFinished only when the validator accepts the text, so partial
    // addresses never reach onAddressEdited.
    connect(m_ipEdit, &QLineEdit::editingFinished, this, &SettingsDialog::onAddressEdited);
    // clicked is not emitted by setChecked, so setCapitalizeArtistNames reports nothing.
    connect(m_capitalizeBox, &QCheckBox::clicked, this, &SettingsDialog::capitalizeArtistNamesChanged);
    // currentIndexChanged also fires on setCurrentIndex, so setMelodyVolume emits
    // melodyVolumeChanged when the level changes.
    connect(m_melodyBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::melodyVolumeChanged);
    // idClicked comes only from the user, so setLanguage neither emits nor shows the notice.
    connect(m_languageGroup, &QButtonGroup::idClicked, this, [this](int id) {
        showRestartNotice();
        emit languageChanged(id);
    });
    connect(m_themeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        showRestartNotice();
        // The signal carries the item's key, "white" or "black", not its translated label.
        emit themeChanged(m_themeBox->itemData(index).toString());
    });
}

// The validator lets leading zeros through; the machine address is handed on in its decimal
// reading, never in a form that another reader could take for octal.
void SettingsDialog::onAddressEdited()
{
    const QString address = normalizedAddress(m_ipEdit->text());
    // Text that the device control's reading rejects comes back empty and is not reported.
    if (address.isEmpty())
        return;
    emit ipAddressChanged(address);
}

// The validator's pattern and the device control's reading accept the same texts; the device
// control's reading is the one the connection uses, so the dialog hands on exactly that.
QString SettingsDialog::normalizedAddress(const QString &text)
{
    return QimDeviceControl::canonicalIpv4(text);
}

void SettingsDialog::showRestartNotice()
{
    m_restartNotice->show();
}

QString SettingsDialog::ipAddress() const
{
    return m_ipEdit->text();
}

void SettingsDialog::setIpAddress(const QString &value)
{
    m_ipEdit->setText(value);
}

bool SettingsDialog::capitalizeArtistNames() const
{
    return m_capitalizeBox->isChecked();
}

void SettingsDialog::setCapitalizeArtistNames(bool value)
{
    m_capitalizeBox->setChecked(value);
}

int SettingsDialog::melodyVolume() const
{
    return m_melodyBox->currentIndex();
}

// A level the machine does not know would leave the choice empty: it is ignored.
void SettingsDialog::setMelodyVolume(int value)
{
    if (value < 0 || value >= kMelodyLevels)
        return;
    m_melodyBox->setCurrentIndex(value);
}

int SettingsDialog::language() const
{
    // QButtonGroup returns -1 while no button is checked.
    return m_languageGroup->checkedId();
}

void SettingsDialog::setLanguage(int value)
{
    // An id with no button is ignored and leaves the previous choice checked.
    if (QAbstractButton *button = m_languageGroup->button(value))
        button->setChecked(true);
}

QString SettingsDialog::theme() const
{
    return m_themeBox->currentData().toString();
}

void SettingsDialog::setTheme(const QString &value)
{
    // A changed index fires currentIndexChanged, which emits themeChanged and shows the restart
    // notice.
    m_themeBox->setCurrentIndex(themeIndex(value));
}

// An unknown name falls back to the first theme.
int SettingsDialog::themeIndex(const QString &name) const
{
    // findData gives -1 for an unknown name, and max turns that into 0, which selects "white".
    return std::max(0, m_themeBox->findData(name));
}
