/*
 * Turns message numbers and run results into Russian console text. The strings are written in
 * UTF-8 and converted to code page 866 while compiling, so nothing is converted or allocated for
 * them at run time. A numbered message is looked up by its offset from kBadSwitch and goes through
 * Format, which fills "%s" places piece by piece; lines with a number go through FormatNumber and
 * snprintf. Both end in the console functions, which keep the program's own text apart from bytes
 * the user typed. ShowMessage hands its number back, so a caller can print and return the exit
 * status in one statement.
 */
#include "messages.hpp"

#include <cstdio>
#include <cstring>

#include "console.hpp"
#include "cp866.hpp"

namespace {

// Also the one element type of kCatalogue, whose entries must all share a size, and the size of
// both buffers in FormatNumber.
constexpr std::size_t kLine = 192;  // room for the longest numbered message

constexpr auto kBanner = cp866::FromUtf8(
    "filecipher - шифрование файлов по ГОСТ 28147-89\n"
    "Версия 3.00-W32,гаммирование, гаммирование с обратной связью, простая замена\n");

// Kept out of kCatalogue because it is far longer than kLine.
constexpr auto kUsageText = cp866::FromUtf8(
    "Команда запуска программы : \"имя [/ключ]... функция исходник [результат]\" , где\n"
    "/ключ - один или несколько ключей из следующего списка:\n"
    "  /d       - уничтожение исходного файла после успешного шифрования;\n"
    "  /k<файл>,/c<файл> - задает файл с ключом (k) или таблицей  замен (c).   Здесь\n"
    "             <файл> - любое допустимое в MS-DOS имя файла, шаблоны недопустимы;\n"
    "             По умолчанию берется  нулевой ключ  и тождественная таблица замен;\n"
    "  /s<значение> - задает синхропосылку, <значение> - от 1 до 16 16-ричных цифр;\n"
    "  /i[<значение>] - задает режим вычисления имитовставки; если значение - от 1\n"
    "             до 8 16-ричных цифр - задано, на экран выводится результат его\n"
    "             сравнения с вычисленным, иначе выводится вычисленное значение.\n"
    "  /z[<размер>] определяет размер буфера обмена-целое число от 8 до 65528\n"
    "             если размер в ключе не задан, берется максимальное значение\n"
    "функция - {e|d}[g|b|s] -1-й символ: e-зашифрование, d-расшифрование; 2-й символ\n"
    "-метод шифрования: g-гаммирование (по умолчанию),b-гаммирование с обратной свя-\n"
    "зью, s-простая замена. В последнем случае длина шифруемого файла д/б кратна 8.\n"
    "исходник,результат - имя шифруемого файла и файла для записи результата.   Если\n"
    "файл результата не задан, то он замещает шифруемый файл.\n");

// Messages 3 to 20, in order of number.
constexpr cp866::Text<kLine> kCatalogue[] = {
    cp866::FromUtf8<kLine>("Неверный флаг вызова программы - \"%s\". Для получения информации о командной\nстроке программы запустите ее без параметров\n"),
    cp866::FromUtf8<kLine>("Неверно задан размер буфера - %s\n"),
    cp866::FromUtf8<kLine>("Синхропосылка отсутствует в ключе /s\n"),
    cp866::FromUtf8<kLine>("Неверно задана синхропосылка - %s\n"),
    cp866::FromUtf8<kLine>("Неверно задана имитоприставка - %s\n"),
    cp866::FromUtf8<kLine>("Необходимы код функции и имя шифруемого файла\n"),
    cp866::FromUtf8<kLine>("Лишний параметр вызова - %s\n"),
    cp866::FromUtf8<kLine>("Имя файла с ключом отсутствует в ключе /k\n"),
    cp866::FromUtf8<kLine>("Неверно задан файл с ключом - %s\n"),
    cp866::FromUtf8<kLine>("Имя файла с таблицей замен отсутствует в ключе /c\n"),
    cp866::FromUtf8<kLine>("Неверно задан файл с таблицей замен - %s\n"),
    cp866::FromUtf8<kLine>("Неверно задана выполняемая операция - %s\n"),
    cp866::FromUtf8<kLine>("Ошибка на исходном файле - %s\n"),
    cp866::FromUtf8<kLine>("При простой замене длина файла - %s - не кратна 8\n"),
    cp866::FromUtf8<kLine>("Ошибка на файле результата - %s\n"),
    cp866::FromUtf8<kLine>("Невозможно переименовать файл $$$$$$$$.$$$ в %s\n"),
    cp866::FromUtf8<kLine>("Невозможно удалить файл %s\n"),
    cp866::FromUtf8<kLine>("Не хватает динамической памяти\n"),
};

constexpr auto kBufferLine = cp866::FromUtf8("Размер обменного буфера - %lu байтов\n");
// The "%s" in front takes a prefix that completes the word: "Рас" gives "Расшифрование", "За"
// gives "Зашифрование".
constexpr auto kOperationLine = cp866::FromUtf8("%sшифрование файла %s\n");
constexpr auto kDecrypting = cp866::FromUtf8("Рас");
constexpr auto kEncrypting = cp866::FromUtf8("За");
constexpr auto kMacLead = cp866::FromUtf8("Имитовставка");
constexpr auto kMacCompared = cp866::FromUtf8(" %s совпадает !\n");
constexpr auto kMacMismatch = cp866::FromUtf8(" НЕ ");
constexpr auto kMacPrinted = cp866::FromUtf8("=%lx\n");

// One argument of a "%s" place: text of the program's own (code page 866)
// or bytes the user typed, which go out unchanged.
struct Arg {
    std::string_view bytes;
    // Chooses the console call: Text decodes code page 866 for a terminal, which would garble a
    // typed file name, so such names go through Bytes.
    bool text;
};

// Writes a format whose "%s" places take the arguments in turn.
void Format(std::string_view format, std::initializer_list<Arg> args) {
    auto arg = args.begin();
    for (;;) {
        const auto at = format.find("%s");
        // With no place or no argument left, the rest goes out as it stands, so a message without
        // "%s" ignores its argument.
        if (at == std::string_view::npos || arg == args.end()) {
            console::Text(format);
            return;
        }
        console::Text(format.substr(0, at));
        if (arg->text)
            console::Text(arg->bytes);
        else
            console::Bytes(arg->bytes);
        ++arg;
        // Only the format is searched again, never the argument, so a "%s" inside a typed file
        // name is printed literally.
        format.remove_prefix(at + 2);
    }
}

// A format with one unsigned long, such as "%lu" or "%lx".
void FormatNumber(std::string_view format, unsigned long value) {
    // snprintf needs a terminated format and a string_view promises none, hence the copy. The
    // finished line must fit in kLine, because snprintf returns the full length even when it cuts
    // the output.
    char pattern[kLine], line[kLine];
    const std::size_t length = format.size() < sizeof pattern ? format.size() : sizeof pattern - 1;
    std::memcpy(pattern, format.data(), length);
    pattern[length] = '\0';
    const int n = std::snprintf(line, sizeof line, pattern, value);
    console::Text(std::string_view(line, n < 0 ? 0 : std::size_t(n)));
}

}  // namespace

int ShowMessage(int number, const char* arg) {
    if (number == kUsage) {
        console::Text(kUsageText.view());
    } else if (number > kUsage && number <= kNoMemory) {
        // The catalogue starts at message 3, so kBadChtFile (13) takes entry 10 and kNoMemory (20)
        // the last, 17. The enum and the table must change together.
        Format(kCatalogue[number - kBadSwitch].view(),
               {{arg ? std::string_view(arg) : std::string_view("(null)"), false}});
    }
    // A number outside 2 to 20 prints nothing and is still returned.
    return number;
}

void ShowBanner() { console::Text(kBanner.view()); }

void ShowBufferLine(unsigned long size) { FormatNumber(kBufferLine.view(), size); }

// source must not be null: unlike ShowMessage, nothing here replaces a null pointer before it
// becomes a string_view.
void ShowOperationLine(bool decrypt, const char* source) {
    Format(kOperationLine.view(),
           {{decrypt ? kDecrypting.view() : kEncrypting.view(), true}, {source, false}});
}

// With compared set, only the verdict is printed and value is ignored. Otherwise value follows the
// lead in lower-case hex without leading zeros: 0x1a2b ends the line with "=1a2b".
void ShowMacLine(bool compared, bool match, unsigned long value) {
    console::Text(kMacLead.view());
    if (compared)
        Format(kMacCompared.view(), {{match ? std::string_view() : kMacMismatch.view(), true}});
    else
        FormatNumber(kMacPrinted.view(), value);
}
