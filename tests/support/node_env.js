// Test programs under node see the variables that steer GoogleTest (sharding, filters, output):
// emscripten gives a program a fixed environment of its own. Plain ES5: this emscripten's JS
// optimizer misreads destructuring in loops.
/* global Module, ENV */
Module.preRun = [].concat(Module.preRun || [], function () {
  Object.keys(process.env).forEach(function (key) {
    if (key.indexOf('GTEST_') === 0 || key.indexOf('QUOBI_') === 0) ENV[key] = process.env[key];
  });
});
