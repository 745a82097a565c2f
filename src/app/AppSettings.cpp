/*
 * Gives typed access to a QSettings store. Reading goes from the raw QVariant through decode(),
 * which yields nothing for an unusable value, and then through bounded(), which may cut it;
 * writing goes through encode() to write(), which announces real changes. The member templates are
 * defined here and not in the header, so each value type needs a decode() specialization and its
 * explicit instantiations at the end, or callers in other files do not link.
 */
#include "app/AppSettings.h"

#include <QSettings>

namespace {

// Left without a body on purpose of the build: a type with no specialization below fails to build
// instead of being converted by some general rule.
template <typename T> std::optional<T> decode(const QVariant& value);

template <> std::optional<QString> decode(const QVariant& value)
{
    // The type is tested first because toString() would also turn a number into text. A value of
    // another type counts as absent, so value() falls back to the key's default.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

// The INI format writes a one-element list as a plain value and reads it back as a string,
// so a string under a list key is that one element.
template <> std::optional<QStringList> decode(const QVariant& value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QString)
        return QStringList { value.toString() };
    return std::nullopt;
}

template <> std::optional<bool> decode(const QVariant& value)
{
    // An absent key reads as an invalid QVariant, which toBool() would turn into false and so hide
    // a default of true.
    if (!value.isValid())
        return std::nullopt;
    // No type test here, because an INI file gives a bool back as text: toBool() takes "false",
    // "0" and the empty string as false and other text as true.
    return value.toBool();
}

// Enums pass through the string decoder first, so a value that is not text ends as nothing before
// fromRaw sees it.
template <typename E> std::optional<E> decodeRaw(const QVariant& value)
{
    if (const std::optional<QString> raw = decode<QString>(value))
        return fromRaw<E>(*raw);
    return std::nullopt;
}

template <> std::optional<TriggerKey> decode(const QVariant& value)
{
    return decodeRaw<TriggerKey>(value);
}

template <> std::optional<AppLanguage> decode(const QVariant& value)
{
    return decodeRaw<AppLanguage>(value);
}

template <> std::optional<CompletionSound> decode(const QVariant& value)
{
    return decodeRaw<CompletionSound>(value);
}

template <typename T> QVariant encode(const T& value)
{
    // The choice must be made at compile time: toRaw is for enums, and the branch not taken is not
    // instantiated.
    if constexpr (std::is_enum_v<T>)
        return toRaw(value);
    else
        return QVariant::fromValue(value);
}

// Serves the log line of bounded() only. A list counts its elements, not their characters, so
// three long names give 3; a string counts its UTF-16 units.
template <typename T> qsizetype sizeOf(const T& value)
{
    if constexpr (std::is_same_v<T, QStringList>)
        return value.size();
    else if constexpr (std::is_same_v<T, QString>)
        return value.size();
    else
        return 1;
}

} // namespace

std::unique_ptr<AppSettings> AppSettings::openApplicationSettings()
{
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<AppSettings>(new AppSettings(std::make_unique<QSettings>(), nullptr));
}

AppSettings::AppSettings(const QString& iniPath, QObject* parent)
    : AppSettings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat), parent)
{
}

AppSettings::AppSettings(std::unique_ptr<QSettings> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the full
// type to delete it.
AppSettings::~AppSettings() = default;

template <typename T> std::optional<T> AppSettings::stored(const SettingKey<T>& key) const
{
    std::optional<T> value = decode<T>(read(key.name));
    if (!value)
        return value;
    // The cut applies to the returned value alone. The file keeps the long one, so each later read
    // cuts and logs again.
    return bounded(key, std::move(*value));
}

template <typename T> T AppSettings::bounded(const SettingKey<T>& key, T value)
{
    if (!key.cutWhenFarOver)
        return value;
    std::optional<T> cut = key.cutWhenFarOver(value);
    // No result from the cut function means the value may stay as it is.
    if (!cut)
        return value;
    SettingLimits::logCut(QString::fromLatin1(key.name), sizeOf(value), sizeOf(*cut));
    return std::move(*cut);
}

template <typename T> void AppSettings::setValue(const SettingKey<T>& key, const T& value)
{
    // The value is stored as given; limits are applied when it is read, or by a caller that uses
    // bounded() first.
    write(key.name, encode(value));
}

void AppSettings::sync()
{
    // QSettings::sync() also takes in changes other processes made to the file, and valueChanged
    // is not emitted for those.
    m_store->sync();
}

QVariant AppSettings::read(const char* name) const
{
    return m_store->value(QString::fromLatin1(name));
}

void AppSettings::write(const char* name, const QVariant& value)
{
    const QString key = QString::fromLatin1(name);
    // Compared before setValue, since afterwards the two would be equal. A key the file lacks
    // reads as an invalid QVariant, so its first write counts as a change even when it equals the
    // default.
    const bool changed = m_store->value(key) != value;
    m_store->setValue(key, value);
    if (changed)
        emit valueChanged(key);
}

// The kinds of value the table uses.
template std::optional<QString> AppSettings::stored(const SettingKey<QString>&) const;
template std::optional<QStringList> AppSettings::stored(const SettingKey<QStringList>&) const;
template std::optional<bool> AppSettings::stored(const SettingKey<bool>&) const;
template std::optional<TriggerKey> AppSettings::stored(const SettingKey<TriggerKey>&) const;
template std::optional<AppLanguage> AppSettings::stored(const SettingKey<AppLanguage>&) const;
template std::optional<CompletionSound> AppSettings::stored(const SettingKey<CompletionSound>&) const;
template QString AppSettings::bounded(const SettingKey<QString>&, QString);
template QStringList AppSettings::bounded(const SettingKey<QStringList>&, QStringList);
template bool AppSettings::bounded(const SettingKey<bool>&, bool);
template TriggerKey AppSettings::bounded(const SettingKey<TriggerKey>&, TriggerKey);
template AppLanguage AppSettings::bounded(const SettingKey<AppLanguage>&, AppLanguage);
template CompletionSound AppSettings::bounded(const SettingKey<CompletionSound>&, CompletionSound);
template void AppSettings::setValue(const SettingKey<QString>&, const QString&);
template void AppSettings::setValue(const SettingKey<QStringList>&, const QStringList&);
template void AppSettings::setValue(const SettingKey<bool>&, const bool&);
template void AppSettings::setValue(const SettingKey<TriggerKey>&, const TriggerKey&);
template void AppSettings::setValue(const SettingKey<AppLanguage>&, const AppLanguage&);
template void AppSettings::setValue(const SettingKey<CompletionSound>&, const CompletionSound&);

QString AppSettings::fileName() const
{
    return m_store->fileName();
}
