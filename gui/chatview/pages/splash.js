document.addEventListener('DOMContentLoaded', function () {
  document.getElementById('chat').addEventListener('click', function () {
    if (window.zerovan) window.zerovan.goToZerovanChannel();
  });
});
