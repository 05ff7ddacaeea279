// Texts of the two firewall pages, by locale; the first locale is the fallback.
FirewallTexts.Register('rus', 'Русский', {
    attention: 'Внимание!',
    mainHeaderText: 'Программе запуска нужно входящее соединение',
    mainBodyText: 'Для быстрой загрузки обновлений программа запуска обменивается данными с другими игроками. ' +
                  'Брандмауэр сейчас блокирует такие соединения.',
    liAText: 'Нажмите «Разрешить», чтобы добавить правило для программы запуска.',
    liBText: 'Правило разрешает входящие соединения только этой программе.',
    liCText: 'Без правила загрузка будет идти медленнее.',
    mainFotterText: 'Правило можно удалить в настройках брандмауэра в любое время.',
    post: 'Не удалось добавить правило брандмауэра. Разрешите программе запуска входящие соединения вручную ' +
          'в настройках брандмауэра, иначе загрузка будет идти медленнее.',
    accept: 'Разрешить',
    ok: 'ОК',
    cancel: 'Отмена',
    exit: 'Выход'
});

FirewallTexts.Register('eng', 'English', {
    attention: 'Attention!',
    mainHeaderText: 'The launcher needs inbound connections',
    mainBodyText: 'To download updates quickly the launcher exchanges data with other players. ' +
                  'The firewall blocks such connections now.',
    liAText: 'Press "Allow" to add a rule for the launcher.',
    liBText: 'The rule allows inbound connections for this program only.',
    liCText: 'Without the rule downloads will be slower.',
    mainFotterText: 'You can remove the rule in the firewall settings at any time.',
    post: 'The firewall rule could not be added. Allow inbound connections for the launcher by hand in the ' +
          'firewall settings, or downloads will be slower.',
    accept: 'Allow',
    ok: 'OK',
    cancel: 'Cancel',
    exit: 'Quit'
});
