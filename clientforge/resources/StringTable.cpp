/*
 * Holds the program's texts in one table and finds them by a linear search on the id. ErrorText
 * reaches the entries from 256 up by adding a result code to 256, so code 12 shows text 268.
 * Changing one of those ids therefore changes which message a code gets.
 */
#include "clientforge/resources/StringTable.h"

namespace StringTable {
namespace {

struct Entry {
    int id;
    const char* text; // UTF-8
};

const Entry kEntries[] = {
    {112, "bin/Launcher.exe"},
    {113, "Filters/IncludeFilters.ftr"},
    {114, "Filters/ExcludeFilters.ftr"},
    {115, "Filters/BlackFilters.ftr"},
    {192, "Установка клиента игры «Талворы Онлайн» ЗВН v. 8.0.02.55"},
    {193, "Выберите папку с установленным клиентом игры «Талворы Онлайн»:"},
    {194, "Выберите папку для установки клиента игры «Талворы Онлайн» ЗВН:"},
    {195, "_ЗВН"},
    {256, "Установка прошла успешно."},
    {258, "Ошибка установки! Файлы приложения не найдены."},
    {259, "Ошибка установки! Директория не существует."},
    {260, "Ошибка установки! Не удалось создать директорию для установки."},
    {262, "Ошибка установки! Не удалось создать файл."},
    {264, "Ошибка установки! Не удалось записать файл."},
    {267, "Ошибка установки! На диске недостаточно свободного места."},
    {268, "Установка отменена пользователем."},
    {269, "Ошибка установки! Не найдены критически важные файлы игры."},
};

} // namespace

wxString Text(int id) {
    for (const Entry& entry : kEntries) {
        // The literals are UTF-8 bytes, so they are converted explicitly and do not depend on the
        // user's locale. An id between the entries, such as 257, falls through to the empty text.
        if (entry.id == id)
            return wxString::FromUTF8(entry.text);
    }
    return {};
}

} // namespace StringTable
