#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSettings;

// What a stored value holds, as far as the store can tell.
enum class SettingKind { Missing, Integer, String, Other };

// The kind of a value read back from the store. A registry keeps the kind it was written with: a
// DWORD reads back as a number and a string as text. An INI file keeps only text, so there
// (textOnlyStore) a text that is a whole decimal 32-bit numeral counts as an integer and any other
// text as a string. None of the string options ("format", "savepath", the host names) can be a
// bare numeral, so nothing that was written as a string is taken for a number.
SettingKind ClassifySetting(const QVariant &Value, bool textOnlyStore);

// The integer a value holds, if ClassifySetting calls it an integer.
bool SettingToInt(const QVariant &Value, int *Result);

// A small typed store over one settings key ("Vantorel\\Pictrail" is organisation "Vantorel",
// application "Pictrail"), opened for one batch of reads or one write and closed again when the
// object goes. A value whose kind differs from the kind asked for reads as missing, so the
// caller's default applies; writes swallow every failure.
class TConfig
{
public:
    explicit TConfig(const QString &Path);
    ~TConfig();
    TConfig(const TConfig &) = delete;
    TConfig &operator=(const TConfig &) = delete;

    int ReadInteger(const QString &Name, int Default);
    bool ReadBoolean(const QString &Name, bool Default);
    QString ReadString(const QString &Name, const QString &Default);
    // A list of texts, as the store keeps one; a single text reads as a list of one, anything
    // else (a number) as none.
    QStringList ReadStringList(const QString &Name);

    int WriteInteger(const QString &Name, int Value);
    bool WriteBoolean(const QString &Name, bool Value);
    QString WriteString(const QString &Name, const QString &Value);
    // An empty list takes the value away: nothing stored reads as an empty list too, and an INI
    // file has no spelling of its own for one.
    void WriteStringList(const QString &Name, const QStringList &Value);

private:
    SettingKind kindOf(const QString &Name, QVariant *Value) const;

    std::unique_ptr<QSettings> FReg;
};
