// The weather bot's demo mini-app: one page that uses every bridge event and shows what the
// window answers.
#include "devserver/bots.h"

namespace dev {

// Returns the whole mini-app as one constant: markup, styles and the script that drives them. The
// script first reads the launch parameters from the address fragment, applies the theme colours
// and takes the user's first name from the launch data. After that, events go out through its post
// function to window.TelegramWebviewProxy and come in through
// window.Telegram.WebView.receiveEvent, and both directions are written to the visible log and
// window.vornLog. receiveEvent is defined before the closing requests for theme and viewport, so
// their answers find a handler. The title changes last, once the setup has run through.
QByteArray demoAppPage()
{
    // The raw literal ends at the first closing parenthesis followed by HTML and a quote, so the
    // page must not contain that sequence; backslashes such as the one in join('\n') reach the
    // browser untouched. Styles and script have to stay inline, because the route in bots.cpp
    // sends a policy that blocks outside resources. Without the proxy object post only logs, so
    // the page also opens in a plain browser. Unreadable theme or user JSON is caught and leaves
    // the defaults. The main button toggles: the first press sends is_visible true, the second
    // false; back_button_pressed resets backShown, so the next press shows that button again.
    return QByteArrayLiteral(R"HTML(<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Прогноз</title>
<style>
  body { font: 15px/1.4 sans-serif; margin: 0; padding: 16px; background: var(--bg, #fff); color: var(--text, #222); }
  h1 { font-size: 20px; margin: 0 0 4px; }
  .hint { color: var(--hint, #888); font-size: 13px; margin-bottom: 12px; }
  .card { background: var(--panel, #f2f2f2); border-radius: 12px; padding: 12px; margin-bottom: 12px; }
  .day { display: flex; justify-content: space-between; padding: 4px 0; }
  button { font: inherit; border: none; border-radius: 10px; padding: 8px 10px; margin: 0 6px 6px 0;
           background: var(--button, #3390ec); color: var(--button-text, #fff); cursor: pointer; }
  #log { font: 12px monospace; color: var(--hint, #888); white-space: pre-wrap; word-break: break-all; }
</style></head>
<body>
<h1>Прогноз на неделю</h1>
<div class="hint" id="who">Москва</div>
<div class="card" id="days"></div>
<div class="card">
  <button id="send">Отправить в чат</button>
  <button id="main">Главная кнопка</button>
  <button id="back">Кнопка «Назад»</button>
  <button id="theme">Тема</button>
  <button id="viewport">Размер окна</button>
  <button id="link">Открыть сайт</button>
  <button id="tglink">Короткая ссылка</button>
  <button id="close">Закрыть</button>
</div>
<div id="log"></div>
<script>
(function () {
  var days = [['Пн', '+18°', '⛅'], ['Вт', '+20°', '☀️'], ['Ср', '+15°', '🌧'], ['Чт', '+14°', '🌧'],
              ['Пт', '+17°', '⛅'], ['Сб', '+21°', '☀️'], ['Вс', '+22°', '☀️']];
  var box = document.getElementById('days');
  days.forEach(function (d) {
    var row = document.createElement('div'); row.className = 'day';
    row.textContent = d[0] + '  ' + d[2] + '  ' + d[1]; box.appendChild(row);
  });
  window.vornLog = [];
  function log(line) { window.vornLog.push(line); document.getElementById('log').textContent = window.vornLog.join('\n'); }
  function post(type, data) {
    var proxy = window.TelegramWebviewProxy;
    if (proxy) proxy.postEvent(type, data === undefined ? undefined : JSON.stringify(data));
    log('→ ' + type);
  }
  function applyTheme(p) {
    if (!p) return;
    var root = document.documentElement.style;
    var map = { bg_color: '--bg', secondary_bg_color: '--panel', text_color: '--text', hint_color: '--hint',
                button_color: '--button', button_text_color: '--button-text' };
    Object.keys(map).forEach(function (k) { if (p[k]) root.setProperty(map[k], p[k]); });
  }
  var params = new URLSearchParams(location.hash.slice(1));
  window.vornLaunch = { initData: params.get('tgWebAppData') || '', version: params.get('tgWebAppVersion') || '' };
  try { applyTheme(JSON.parse(params.get('tgWebAppThemeParams') || 'null')); } catch (e) {}
  try {
    var user = JSON.parse(new URLSearchParams(window.vornLaunch.initData).get('user') || 'null');
    if (user && user.first_name) document.getElementById('who').textContent = 'Москва · для ' + user.first_name;
  } catch (e) {}

  var mainShown = false, backShown = false;
  window.Telegram = { WebView: { receiveEvent: function (name, data) {
    log('← ' + name + (data ? ' ' + JSON.stringify(data) : ''));
    if (name === 'theme_changed' && data) applyTheme(data.theme_params);
    if (name === 'main_button_pressed') post('web_app_data_send', { data: 'forecast:moscow:week' });
    if (name === 'back_button_pressed') { backShown = false; post('web_app_setup_back_button', { is_visible: false }); }
  } } };

  document.getElementById('send').onclick = function () { post('web_app_data_send', { data: 'city:moscow' }); };
  document.getElementById('main').onclick = function () {
    mainShown = !mainShown;
    post('web_app_setup_main_button', { text: 'Прислать прогноз & карту', is_visible: mainShown, is_active: true,
                                         color: '#2ea043', text_color: '#ffffff' });
  };
  document.getElementById('back').onclick = function () { backShown = !backShown; post('web_app_setup_back_button', { is_visible: backShown }); };
  document.getElementById('theme').onclick = function () { post('web_app_request_theme'); };
  document.getElementById('viewport').onclick = function () { post('web_app_request_viewport'); };
  document.getElementById('link').onclick = function () { post('web_app_open_link', { url: 'https://127.0.0.1/' }); };
  document.getElementById('tglink').onclick = function () { post('web_app_open_tg_link', { path_full: '/weather_bot' }); };
  document.getElementById('close').onclick = function () { post('web_app_close'); };
  post('web_app_request_theme');
  post('web_app_request_viewport');
  document.title = 'Прогноз · готово';
})();
</script>
</body></html>
)HTML");
}

} // namespace dev
