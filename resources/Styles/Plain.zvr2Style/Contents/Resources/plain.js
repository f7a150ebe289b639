// Plain: every line as one line of text, "[time] <nickname> text" ("* nick
// text" for an action, "-nick- text" for a notice); the
// description's markup is dropped, never interpreted.
(function () {
  'use strict';
  var lines = null, messages = [];
  function textOf(html) {
    var t = document.createElement('template');
    t.innerHTML = String(html);
    return t.content.textContent;
  }
  // Member and channel events: the nickname and the event in words.
  function eventSentence(type, nick, description, extra) {
    var reason = description ? ' (' + description + ')' : '';
    switch (type) {
      case 'msgJoin': return nick + ' joined the channel';
      case 'msgPart': return nick + ' left the channel' + reason;
      case 'msgQuit': return nick + ' quit IRC' + reason;
      case 'msgKick': return nick + ' kicked ' + extra + ' from the channel' + reason;
      case 'msgNick': return description ? nick + ' is now known as ' + description : null;
      case 'msgModeChange': return description ? nick + ' sets mode ' + description : null;
      case 'msgTopicChange': return description ? nick + ' changed the topic to ' + description : null;
      case 'msgTopicDetailsReply': return description ? nick + ' set the topic on ' + description : null;
    }
    return null;
  }
  // Addresses in a line's text become links (made from the text alone, never
  // read as markup); a click on one goes through the program's link policy.
  var linkPattern = /\b((?:https?|ftp|ircs?):\/\/[^\s<>"]+|mailto:[^\s<>"]+|www\.[^\s<>"]+)/gi;
  // Punctuation after an address ends the sentence, not the address; a
  // closing bracket stays when the address opened one.
  function trimAddress(a) {
    for (;;) {
      var last = a.charAt(a.length - 1);
      if (/[.,;:!?'"]/.test(last)) { a = a.slice(0, -1); continue; }
      var open = { ')': '(', ']': '[', '}': '{' }[last];
      if (open && a.split(open).length <= a.split(last).length - 1) { a = a.slice(0, -1); continue; }
      return a;
    }
  }
  function setLinkedText(node, value) {
    var at = 0, match;
    linkPattern.lastIndex = 0;
    while ((match = linkPattern.exec(value)) !== null) {
      var text = trimAddress(match[1]);
      if (!text || /^(?:(?:https?|ftp|ircs?):\/\/|mailto:|www\.)$/i.test(text)) continue;
      if (match.index > at) node.appendChild(document.createTextNode(value.slice(at, match.index)));
      var a = document.createElement('a');
      a.className = 'link';
      a.href = /^www\./i.test(text) ? 'http://' + text : text;
      a.textContent = text;
      node.appendChild(a);
      at = match.index + text.length;
      linkPattern.lastIndex = at;
    }
    if (at < value.length) node.appendChild(document.createTextNode(value.slice(at)));
  }
  window.appendMessage = function (m) {
    if (!lines || !m || m.length < 16) return;
    var parts = [];
    if (String(m[4])) parts.push('[' + m[4] + ']');
    var type = String(m[0]);
    var nick = String(m[2]);
    var sentence = nick ? eventSentence(type, nick, textOf(m[3]), String(m[6])) : null;
    // Actions and notices in the forms text logs use: "* nick text", "-nick- text".
    var marked = nick && (type === 'msgAction' || type === 'msgNotice');
    if (sentence) {
      parts.push(sentence);
    } else if (marked) {
      parts.push(type === 'msgAction' ? '* ' + nick : '-' + nick + '-');
      parts.push(textOf(m[3]));
    } else {
      if (nick) parts.push('<' + nick + '>');
      parts.push(textOf(m[3]));
    }
    if (String(m[6]) && !marked && !(sentence && type === 'msgKick')) parts.push(String(m[6]));
    var line = document.createElement('div');
    line.className = 'message';
    line.dataset.id = String(m[1]);
    setLinkedText(line, parts.join(' '));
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
  window.setFontSize = function (size) {
    var n = Number(size);
    if (isFinite(n) && n >= 6 && n <= 72) document.documentElement.style.fontSize = n + 'px';
  };
  document.addEventListener('DOMContentLoaded', function () {
    lines = document.getElementById('lines');
    if (window.zerovan && window.zerovan.styleDidFinishLoading) window.zerovan.styleDidFinishLoading();
  });
})();
