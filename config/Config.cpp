/*
 * Reads and writes typed values in a QSettings store, falling back to the caller's default
 * whenever the stored kind is not the one asked for. The scalar reads go through kindOf, which
 * fetches the value and has ClassifySetting name its kind; integers and booleans then pass through
 * SettingToInt. Writes go straight to the QSettings object, which the constructor opens and the
 * config owns until it is destroyed.
 */
#include "config/Config.h"

#include <QRegularExpression>
#include <QSettings>

#include <limits>

namespace {

// toInt alone would also take a leading plus and surrounding spaces. The pattern does not, so in a
// text-only store "+5" counts as a string while "-5" counts as an integer.
bool isNumeral(const QString &Text)
{
    static const QRegularExpression numeral(QStringLiteral("^-?[0-9]+$"));
    return numeral.match(Text).hasMatch();
}

// Only the Windows registry tells a number from a numeral written as text.
bool storeKeepsOnlyText()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

} // namespace

SettingKind ClassifySetting(const QVariant &Value, bool textOnlyStore)
{
    if (!Value.isValid())
        return SettingKind::Missing;
    switch (Value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qlonglong number = Value.toLongLong();
        // Compared in 64 bits, before anything narrows to int: 2147483647 is an Integer,
        // 2147483648 is Other.
        return number >= std::numeric_limits<int>::min() &&
                       number <= std::numeric_limits<int>::max()
                   ? SettingKind::Integer
                   : SettingKind::Other;
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Value.toULongLong() <= quint64(std::numeric_limits<int>::max())
                   ? SettingKind::Integer
                   : SettingKind::Other;
    case QMetaType::QString: {
        const QString text = Value.toString();
        if (textOnlyStore && isNumeral(text)) {
            bool ok = false;
            text.toInt(&ok);
            // A numeral beyond 32 bits is neither a usable integer nor a string option.
            return ok ? SettingKind::Integer : SettingKind::Other;
        }
        return SettingKind::String;
    }
    default:
        return SettingKind::Other;
    }
}

bool SettingToInt(const QVariant &Value, int *Result)
{
    // Textual numerals are accepted here on every platform, so a caller that must tell "12" from
    // 12 has to classify the value first, as kindOf does. On failure *Result keeps what it held.
    if (ClassifySetting(Value, true) != SettingKind::Integer)
        return false;
    bool ok = false;
    const int number = Value.typeId() == QMetaType::QString ? Value.toString().toInt(&ok)
                                                            : int(Value.toLongLong(&ok));
    if (ok && Result)
        *Result = number;
    return ok;
}

TConfig::TConfig(const QString &Path)
{
    // "Vantorel\Pictrail": the first part names the organisation, the rest the application.
    QString path = Path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only the first separator splits the path: "A\B\C" gives organisation "A" and application
    // "B/C".
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString organisation = slash < 0 ? path : path.left(slash);
    const QString application = slash < 0 ? QString() : path.mid(slash + 1);
    FReg = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                       application);
}

// Closing the store writes what was set; a failure to write is not reported to anyone.
TConfig::~TConfig() = default;

SettingKind TConfig::kindOf(const QString &Name, QVariant *Value) const
{
    *Value = FReg->value(Name);
    return ClassifySetting(*Value, storeKeepsOnlyText());
}

int TConfig::ReadInteger(const QString &Name, int Default)
{
    QVariant value;
    int number = Default;
    if (kindOf(Name, &value) == SettingKind::Integer && SettingToInt(value, &number))
        return number;
    return Default;
}

bool TConfig::ReadBoolean(const QString &Name, bool Default)
{
    QVariant value;
    int number = 0;
    if (kindOf(Name, &value) == SettingKind::Integer && SettingToInt(value, &number))
        return number != 0;
    return Default;
}

QString TConfig::ReadString(const QString &Name, const QString &Default)
{
    QVariant value;
    if (kindOf(Name, &value) == SettingKind::String)
        return value.toString();
    return Default;
}

QStringList TConfig::ReadStringList(const QString &Name)
{
    const QVariant value = FReg->value(Name);
    // A list classifies as Other, so it has to be caught before kindOf is asked. An INI store
    // gives a list of one back as plain text, which the step below wraps into a list again.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    QVariant single;
    if (kindOf(Name, &single) == SettingKind::String)
        return {single.toString()};
    return {};
}

int TConfig::WriteInteger(const QString &Name, int Value)
{
    FReg->setValue(Name, QVariant(Value));
    return Value;
}

bool TConfig::WriteBoolean(const QString &Name, bool Value)
{
    // Stored as 1 or 0 because ReadBoolean accepts integers only: a bool in an INI file would come
    // back as the text "true" and yield the default.
    FReg->setValue(Name, QVariant(Value ? 1 : 0));
    return Value;
}

QString TConfig::WriteString(const QString &Name, const QString &Value)
{
    FReg->setValue(Name, QVariant(Value));
    return Value;
}

void TConfig::WriteStringList(const QString &Name, const QStringList &Value)
{
    if (Value.isEmpty())
        FReg->remove(Name);
    else
        FReg->setValue(Name, QVariant(Value));
}
