// Wiring of the page once its document has loaded.

function initButtons() {
    $.each(['news', 'patchnotes', 'serverstatus', 'prefs', 'license', 'registration'], function (i, name) {
        Button.onClick('tab-' + name, function () {
            Tabs.Show(name);
        });
    });
    Button.onClick('tab-ripfiles', FullCheck.OnButton);
    Button.onClick('tab-diag', Launcher.RunTQdiag);
    Button.onClick('btnPeers', function () {
        Tabs.TogglePeers();
    });
    Button.onClick('btnPlay', Game.Play);
    Button.onClick('btnBigOk', Game.Play);
    Button.onClick('btnUpdate', Patching.OnUpdateButton);
    Button.onClick('btnCancel', App.OnCancel);
    Button.onClick('btnExit', App.OnCancel);
    Button.onClick('winClose', App.OnCancel);
    Button.onClick('winMin', App.Minimize);
    Button.onClick('btnReinstall', LauncherDownload.AskReinstall);
    Button.onClick('btnPZStart', PortalPanel.Start);
    Button.onClick('btnPZSkip', PortalPanel.Skip);
    Button.onClick('btnPZHelp', PortalPanel.Help);
    $.each([['link-forum', 'forumURL'], ['link-account', 'accountURL'], ['link-registration', 'registrationURL']],
           function (i, link) {
               Button.onClick(link[0], function () {
                   openHref(getText(link[1]));
               });
           });
    $('#langSelect').on('change', function () {
        Locale.Choose($(this).val());
    });
    $('#frame-registration').on('load', function () {
        if ($(this).attr('src')) {
            Button.enable('tab-registration');
        }
    });
    $('#msgText').on('click', '.local-patch-link', function (event) {
        event.preventDefault();
        myMessageHide();
        Patching.ApplyLocal();
    });
}

$(function () {
    renderTexts();
    MessageBox.Init();
    Prefs.Init();
    initButtons();
    initKeys();
    initLinks();
    Tabs.Show('news');
    App.lastActiveButton = null;
    armAdvertTimeout();
});
