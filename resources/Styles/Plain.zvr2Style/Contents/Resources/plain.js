// Plain: every line as one line of text, "[time] <nickname> text"; the
// description's markup is dropped, never interpreted.
(function () {
  'use strict';
  var lines = null, messages = [];
  function textOf(html) {
    var t = document.createElement('template');
    t.innerHTML = String(html);
    return t.content.textContent;
  }
  window.appendMessage = function (m) {
    if (!lines || !m || m.length < 16) return;
    var parts = [];
    if (String(m[4])) parts.push('[' + m[4] + ']');
    if (String(m[2])) parts.push('<' + m[2] + '>');
    parts.push(textOf(m[3]));
    if (String(m[6])) parts.push(String(m[6]));
    var line = document.createElement('div');
    line.className = 'message';
    line.dataset.id = String(m[1]);
    line.textContent = parts.join(' ');
    lines.appendChild(line);
    messages.push(line);
  };
  window.deleteFirstMessage = function () { var f = messages.shift(); if (f) f.remove(); };
  window.removeMessage = function (id) {
    for (var i = 0; i < messages.length; i++)
      if (messages[i].dataset.id === String(id)) { messages[i].remove(); messages.splice(i, 1); return; }
  };
  window.addBreak = function () { var b = document.createElement('div'); b.className = 'break'; lines && lines.appendChild(b); };
  window.removeLastBreak = function () { var b = lines && lines.getElementsByClassName('break'); if (b && b.length) b[b.length - 1].remove(); };
  window.scrollToLastBreak = function () {};
  window.scrollToBottom = function () { var s = document.scrollingElement; if (s) s.scrollTop = s.scrollHeight; };
  window.setReady = function () {};
  document.addEventListener('DOMContentLoaded', function () {
    lines = document.getElementById('lines');
    if (window.zerovan) window.zerovan.styleDidFinishLoading();
  });
})();
