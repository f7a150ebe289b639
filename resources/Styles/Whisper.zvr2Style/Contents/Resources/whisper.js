// Whisper: the default chat style. Every text of a line is set as text;
// only a line's description (element 4, already checked by the program) is
// markup. Emoticons replace text inside text nodes, never inside markup.
(function () {
  'use strict';

  var lines = null, hint = null;
  var messages = [];          // message elements, oldest first
  var ready = false, combined = true, emoticonsOn = true, spotlight = false;
  var emoticonBase = '', emoticonTable = new Map();   // text -> image
  var emoticonStarts = /(?!)/;   // a word starting with a text's first character
  var lastSender = '', lastType = '';
  var wasAtBottom = true;   // where the reader was at the last scroll
  var plainText = /^[^<&\r\0]+$/;

  function byId(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== '') e.textContent = text;
    return e;
  }

  function nearBottom() {
    var s = document.scrollingElement || document.documentElement;
    return s.scrollHeight - s.scrollTop - s.clientHeight < 40;
  }

  // Emoticon texts are whole words: a table lookup per word, and a text
  // node with no word starting like one of the texts is passed over at once.
  function replaceEmoticons(root) {
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null);
    var nodes = [];
    while (walker.nextNode())
      if (emoticonStarts.test(walker.currentNode.nodeValue)) nodes.push(walker.currentNode);
    nodes.forEach(function (node) {
      var words = node.nodeValue.split(/(\s+)/);
      var changed = false, parts = [];
      words.forEach(function (word) {
        var image = emoticonTable.get(word);
        if (image !== undefined) {
          var img = document.createElement('img');
          img.className = 'emoticon';
          img.alt = word;
          img.title = word;
          img.src = emoticonBase + image;
          parts.push(img);
          changed = true;
        } else {
          parts.push(document.createTextNode(word));
        }
      });
      if (!changed) return;
      var fragment = document.createDocumentFragment();
      parts.forEach(function (p) { fragment.appendChild(p); });
      node.parentNode.replaceChild(fragment, node);
    });
  }

  // Member and channel events bring only a reason, a mode, a topic or a
  // name: the page words the line around the sender's nickname. Strings are
  // text; {html} is the program's checked description.
  function eventSentence(type, description, extra) {
    var html = description ? { html: description } : null;
    var reason = html ? [' (', html, ')'] : [];
    switch (type) {
      case 'msgJoin': return ['joined the channel'];
      case 'msgPart': return ['left the channel'].concat(reason);
      case 'msgQuit': return ['quit IRC'].concat(reason);
      case 'msgKick': return ['kicked ', extra, ' from the channel'].concat(reason);
      case 'msgNick': return html ? ['is now known as ', html] : null;
      case 'msgModeChange': return html ? ['sets mode ', html] : null;
      case 'msgTopicChange': return html ? ['changed the topic to ', html] : null;
      case 'msgTopicDetailsReply': return html ? ['set the topic on ', html] : null;
    }
    return null;
  }

  // Addresses in a line's text become links: http, https, ftp, mailto, irc
  // and ircs addresses and www. hosts, and channel names. Only text nodes
  // are read and the link's address is set as a property, so no text is
  // ever taken as markup; a click then goes through the program's link
  // policy (the address) or the bridge (a channel).
  var linkStart = /(?:https?|ftp|ircs?):\/\/|mailto:|www\.|#/i;
  var linkPattern = /\b((?:https?|ftp|ircs?):\/\/[^\s<>"]+|mailto:[^\s<>"]+|www\.[^\s<>"]+)|(^|[\s(,])(#[^\s,\x07<>"]+)/gi;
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
  function linkFor(address) {
    var a = document.createElement('a');
    a.className = 'link';
    a.href = /^www\./i.test(address) ? 'http://' + address : address;
    a.textContent = address;
    return a;
  }
  function channelLink(name) {
    var a = document.createElement('a');
    a.className = 'channel';
    a.href = '#';
    a.textContent = name;
    a.setAttribute('data-channel', name);
    return a;
  }
  function linkify(root) {
    if (!linkStart.test(root.textContent)) return;
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null);
    var nodes = [];
    while (walker.nextNode()) {
      var n = walker.currentNode;
      if (linkStart.test(n.nodeValue) && !(n.parentNode.closest && n.parentNode.closest('a'))) nodes.push(n);
    }
    nodes.forEach(function (node) {
      var value = node.nodeValue, parts = [], at = 0, match;
      linkPattern.lastIndex = 0;
      while ((match = linkPattern.exec(value)) !== null) {
        var start, text, make;
        if (match[1]) {
          start = match.index;
          text = trimAddress(match[1]);
          make = linkFor;
        } else {
          start = match.index + match[2].length;
          text = trimAddress(match[3]);
          make = channelLink;
          if (text.length < 2) continue;
        }
        if (!text || /^(?:(?:https?|ftp|ircs?):\/\/|mailto:|www\.)$/i.test(text)) continue;
        if (start > at) parts.push(document.createTextNode(value.slice(at, start)));
        parts.push(make(text));
        at = start + text.length;
        linkPattern.lastIndex = at;
      }
      if (!parts.length) return;
      if (at < value.length) parts.push(document.createTextNode(value.slice(at)));
      var fragment = document.createDocumentFragment();
      parts.forEach(function (p) { fragment.appendChild(p); });
      node.parentNode.replaceChild(fragment, node);
    });
  }

  // Stars. A chat page asks the program to star or unstar a line (the
  // agent keeps the stars); the Stars page can only unstar.
  var listPage = false;
  // A value is written only when it differs: the same value written again
  // still costs the engine its change handling.
  function showStar(line, star) {
    star = star || line.querySelector('button.star');
    if (!star) return;
    var starred = line.classList.contains('starred');
    var mark = starred ? '\u2605' : '\u2606', title = starred ? 'Unstar' : 'Star';
    if (star.textContent !== mark) star.textContent = mark;
    if (star.title !== title) star.title = title;
    if (star.getAttribute('aria-pressed') !== (starred ? 'true' : 'false'))
      star.setAttribute('aria-pressed', starred ? 'true' : 'false');
    // Only where the program takes stars: chat pages, and the Stars page's starred lines.
    var hidden = listPage ? !starred : !(window.zerovan && window.zerovan.starPosts_);
    if (star.hidden !== hidden) star.hidden = hidden;
  }
  function toggleStar(line) {
    var id = line.getAttribute('data-id'), z = window.zerovan;
    if (!id || !z) return;
    if (line.classList.contains('starred')) {
      if (z.unstarPosts_) z.unstarPosts_(id);
      line.classList.remove('starred');
    } else if (z.starPosts_) {
      z.starPosts_(id);
      line.classList.add('starred');
    }
    showStar(line);
  }

  // Lines that left the page are filled again for new ones: a line made
  // of new nodes costs several times more, in the making and in collecting
  // the old ones. A line's first four children are its star button, time,
  // nickname and text (a list page's chat name sits before the nickname);
  // the chat name and whatever follows the text go.
  var spare = [];
  function lineElement() {
    var line = spare.pop();
    if (line) {
      var afterTime = line.firstChild.nextSibling.nextSibling;
      if (afterTime.classList.contains('chat')) line.removeChild(afterTime);
      while (line.childNodes.length > 4) line.removeChild(line.lastChild);
      line.removeAttribute('tabindex');
      return line;
    }
    line = document.createElement('div');
    // Every line can be starred and unstarred (a button, so mouse and keys).
    var star = document.createElement('button');
    star.type = 'button';
    star.className = 'star';
    line.appendChild(star);
    line.appendChild(el('span', 'time'));
    line.appendChild(el('span', 'nick'));
    line.appendChild(el('span', 'text'));
    return line;
  }
  // Like a new element given `value` as text (none when empty); a lone text
  // node left from the line's last use takes the new text itself.
  function setText(node, value) {
    var first = node.firstChild;
    if (first && first === node.lastChild && first.nodeType === Node.TEXT_NODE && value !== '') {
      if (first.nodeValue !== value) first.nodeValue = value;
      return;
    }
    if (value !== '' || first) node.textContent = value;
  }

  // The 16 values: type, id, nickname, description, timestamp, colour,
  // extra, current, highlighted, starred, embed, outgoing, image, chat,
  // userhost, unencrypted.
  window.appendMessage = function (m) {
    if (!lines || !m || m.length < 16) return;
    var type = String(m[0]), nick = String(m[2]);
    // The classes are set at once (each classList call rewrites them).
    var classes = 'message ' + type.replace(/[^A-Za-z0-9_-]/g, '');
    if (!m[7]) classes += ' history';
    if (m[8]) classes += ' highlighted';
    if (m[9]) classes += ' starred';
    if (m[11]) classes += ' outgoing';
    if (m[15]) classes += ' unencrypted';
    var colour = Number(m[5]);
    if (colour >= 1 && colour <= 20) classes += ' color' + colour;
    // The Highlights & Stars pages gather lines of many chats: each shows its sender.
    if (combined && !listPage && nick && nick === lastSender && type === lastType && type === 'msgMessage')
      classes += ' continued';
    var line = lineElement();
    line.className = classes;
    line.setAttribute('data-id', String(m[1]));
    var star = line.firstChild, time = star.nextSibling, sender = time.nextSibling, text = sender.nextSibling;
    setText(time, String(m[4]));
    setText(sender, nick);
    if (String(m[14])) sender.title = String(m[14]);
    else if (sender.hasAttribute('title')) sender.removeAttribute('title');
    var sentence = nick ? eventSentence(type, String(m[3]), String(m[6])) : null;
    var emoticons = emoticonsOn && emoticonTable.size > 0;
    if (sentence) {
      setText(text, '');
      sentence.forEach(function (part) {
        if (typeof part === 'string') {
          text.appendChild(document.createTextNode(part));
        } else {
          var markup = document.createElement('span');
          markup.innerHTML = part.html;
          text.appendChild(markup);
        }
      });
    } else {
      var description = String(m[3]);
      // Markup-free text needs no parsing: the same single text node,
      // and no emoticon unless a word starts like one.
      if (plainText.test(description)) {
        setText(text, description);
        emoticons = emoticons && emoticonStarts.test(description);
      } else {
        text.innerHTML = description;
      }
    }
    linkify(text);
    if (emoticons) replaceEmoticons(text);
    if (String(m[6]) && type !== 'msgKick') line.appendChild(el('span', 'extra', String(m[6])));
    if (String(m[13])) line.setAttribute('data-chat', String(m[13]));
    else if (line.hasAttribute('data-chat')) line.removeAttribute('data-chat');
    if (m[10] && /^https?:\/\//i.test(String(m[12]))) {
      var image = document.createElement('img');
      image.className = 'embed';
      image.alt = '';
      image.loading = 'lazy';
      image.src = String(m[12]);
      line.appendChild(image);
    }
    // The Highlights & Stars pages say which chat each line is from.
    if (listPage && String(m[13])) line.insertBefore(el('span', 'chat', String(m[13])), sender);
    if (listPage) line.tabIndex = 0;
    showStar(line, star);
    lastSender = nick;
    lastType = type;
    lines.appendChild(line);
    messages.push(line);
  };

  function removeFirst() {
    var first = messages.shift();
    if (first && first.parentNode) {
      first.parentNode.removeChild(first);
      if (spare.length < 500) spare.push(first);
    }
    // A break left at the top marks nothing.
    while (lines && lines.firstElementChild && lines.firstElementChild.classList.contains('break'))
      lines.removeChild(lines.firstElementChild);
  }

  // A reader who scrolled up keeps what they read: while the page is away
  // from the bottom its oldest messages are held instead of deleted, up to
  // `holdLimit` of them, and they go when the reader is back at the bottom.
  // Past that limit the oldest go at once and the view is moved by what
  // they took, so the line read stays where it was.
  var held = 0, holdLimit = 2000, trimPlanned = false;
  function firstVisible() {
    var lo = 0, hi = messages.length - 1, found = -1;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (messages[mid].getBoundingClientRect().bottom > 0) { found = mid; hi = mid - 1; } else lo = mid + 1;
    }
    return found < 0 ? null : messages[found];
  }
  function removeKeepingView(count) {
    count = Math.min(count, messages.length);
    if (count <= 0) return;
    var anchor = firstVisible(), top = anchor ? anchor.getBoundingClientRect().top : 0;
    if (anchor && messages.indexOf(anchor) < count) anchor = null;
    for (var i = 0; i < count; i++) removeFirst();
    if (anchor) {
      var s = document.scrollingElement || document.documentElement;
      s.scrollTop += anchor.getBoundingClientRect().top - top;
    }
  }
  function trimHeld() {
    trimPlanned = false;
    held = Math.min(held, messages.length);
    if (held > holdLimit) {
      removeKeepingView(held - holdLimit);
      held = holdLimit;
    }
  }
  function releaseHeld() {
    var count = Math.min(held, messages.length);
    held = 0;
    for (var i = 0; i < count; i++) removeFirst();
  }
  window.deleteFirstMessage = function () {
    if (wasAtBottom) { removeFirst(); return; }
    held++;
    if (held > holdLimit && !trimPlanned) {
      trimPlanned = true;
      Promise.resolve().then(trimHeld);
    }
  };

  window.removeMessage = function (id) {
    for (var i = 0; i < messages.length; i++) {
      if (messages[i].dataset.id === String(id)) {
        messages[i].remove();
        messages.splice(i, 1);
        return;
      }
    }
  };

  window.addBreak = function () { if (lines) lines.appendChild(el('div', 'break')); };
  window.removeLastBreak = function () {
    if (!lines) return;
    var breaks = lines.getElementsByClassName('break');
    if (breaks.length) breaks[breaks.length - 1].remove();
  };
  // A scroll to the bottom is made at the next frame, before it is drawn:
  // batches arriving faster than frames share one layout, and lines that
  // leave the page before a frame are never laid out. A scroll to a given
  // place drops it. A hidden page draws no frames: it scrolls at once.
  var bottomPending = false, bottomFrame = 0;
  function scrollBottomNow() {
    bottomPending = false;
    var s = document.scrollingElement || document.documentElement;
    s.scrollTop = s.scrollHeight;
  }
  function dropBottomScroll() {
    if (bottomPending) cancelAnimationFrame(bottomFrame);
    bottomPending = false;
  }
  window.scrollToLastBreak = function () {
    if (!lines) return;
    var breaks = lines.getElementsByClassName('break');
    if (breaks.length) {
      dropBottomScroll();
      breaks[breaks.length - 1].scrollIntoView({ block: 'center' });
    }
  };
  window.scrollToBottom = function (ignorePosition) {
    if (!(ignorePosition || wasAtBottom)) return;
    if (held) { wasAtBottom = true; releaseHeld(); }
    if (document.visibilityState !== 'visible') {
      dropBottomScroll();
      scrollBottomNow();
    } else if (!bottomPending) {
      bottomPending = true;
      bottomFrame = requestAnimationFrame(scrollBottomNow);
    }
  };
  window.scrollTo = function (id) {
    for (var i = 0; i < messages.length; i++)
      if (messages[i].dataset.id === String(id)) {
        dropBottomScroll();
        messages[i].scrollIntoView({ block: 'center' });
        return;
      }
  };
  window.markAsUnstarred = function (id) {
    messages.forEach(function (m) {
      if (m.dataset.id === String(id)) { m.classList.remove('starred'); showStar(m); }
    });
  };
  window.setReady = function (value) {
    ready = !!value;
    document.documentElement.classList.toggle('ready', ready);
  };
  window.showConnectionHintBox = function (network, server, nickname, realname) {
    if (!hint) return;
    hint.textContent = '';
    hint.appendChild(el('div', 'title', String(network || server || '')));
    hint.appendChild(el('div', 'server', String(server || '')));
    hint.appendChild(el('div', 'who', [nickname, realname].filter(function (s) { return s; }).join(' \u2014 ')));
    var close = el('a', 'close', 'Hide');
    close.href = '#';
    close.addEventListener('click', function (e) {
      e.preventDefault();
      window.hideConnectionHintBox();
      if (window.zerovan) window.zerovan.setDisableConnectionHintBox_(true);
    });
    hint.appendChild(close);
    hint.hidden = false;
  };
  window.hideConnectionHintBox = function () { if (hint) hint.hidden = true; };
  window.focus = function () { document.documentElement.classList.remove('unfocused'); };
  window.unfocus = function () { document.documentElement.classList.add('unfocused'); };

  window.setVariant = function (name) {
    document.documentElement.dataset.variant = String(name);
  };
  window.setFontSize = function (size) {
    var n = Number(size);
    if (n >= 6 && n <= 72) document.documentElement.style.fontSize = n + 'px';
  };
  window.setCombinedMessagesEnabled = function (on) { combined = !!Number(on); };
  window.setEmoticonsEnabled = function (on) { emoticonsOn = !!Number(on); };
  window.setSpotlightUserMessagesOnHoverEnabled = function (on) {
    spotlight = !!Number(on);
    document.documentElement.classList.toggle('spotlight', spotlight);
  };
  // The program hands over the set's list: each image file with the texts
  // it stands for (pages make no requests of their own).
  window.setEmoticonSet = function (name, base, list) {
    emoticonTable = new Map();
    emoticonStarts = /(?!)/;
    if (!/^zvstyle:\/\/emoticons\//.test(String(base)) || !list || typeof list !== 'object') return;
    emoticonBase = String(base);
    var table = new Map(), starts = '';
    Object.keys(list).forEach(function (image) {
      if (/[\/\\]|^\./.test(image) || !Array.isArray(list[image])) return;
      list[image].forEach(function (text) {
        if (typeof text === 'string' && text && !table.has(text)) {
          table.set(text, encodeURIComponent(image));
          starts += String.fromCodePoint(text.codePointAt(0));
        }
      });
    });
    emoticonTable = table;
    if (starts)
      emoticonStarts = new RegExp('(?:^|\\s)[' + starts.replace(/[\\\]^-]/g, '\\$&') + ']', 'u');
  };

  document.addEventListener('DOMContentLoaded', function () {
    lines = byId('lines');
    listPage = /\b(?:highlights|stars|global)\b/.test(document.documentElement.className);
    hint = byId('hint');
    document.addEventListener('visibilitychange', function () {
      if (bottomPending && document.visibilityState !== 'visible') {
        dropBottomScroll();
        scrollBottomNow();
      }
    });
    // While a scroll to the bottom is pending the page counts as there.
    window.addEventListener('scroll', function () {
      wasAtBottom = bottomPending || nearBottom();
      // Back at the bottom: the held messages go and new ones are followed.
      if (wasAtBottom && held) {
        releaseHeld();
        scrollBottomNow();
      }
    }, { passive: true });
    // A channel name in a line joins that channel; the star button stars
    // or unstars its line; in the Highlights & Stars pages any other click
    // on a line opens it in its chat.
    document.addEventListener('click', function (e) {
      var target = e.target && e.target.closest ? e.target : null;
      if (!target) return;
      var a = target.closest('a.channel');
      if (a) {
        e.preventDefault();
        if (window.zerovan && window.zerovan.joinChannel_) window.zerovan.joinChannel_(a.getAttribute('data-channel'));
        return;
      }
      var star = target.closest('button.star');
      var line = target.closest('.message');
      if (star && line) { toggleStar(line); return; }
      if (listPage && line && !target.closest('a') && window.zerovan && window.zerovan.clickPost_)
        window.zerovan.clickPost_(line.getAttribute('data-id'));
    });
    document.addEventListener('keydown', function (e) {
      if (!listPage || e.key !== 'Enter' || !e.target || !e.target.classList || !e.target.classList.contains('message')) return;
      if (window.zerovan && window.zerovan.clickPost_) window.zerovan.clickPost_(e.target.getAttribute('data-id'));
    });
    // A click into the page selects its chat.
    document.addEventListener('mousedown', function () { if (window.zerovan && window.zerovan.focus) window.zerovan.focus(); });
    if (window.zerovan && window.zerovan.styleDidFinishLoading) window.zerovan.styleDidFinishLoading();
  });
})();
