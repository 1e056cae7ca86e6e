package com.vemk.game.tarvok;

/** Calls the three native purchase methods from many Java threads at once. */
public final class HostStress {
  private HostStress() {}

  /**
   * Starts `threads` threads that each call buyHammer, buyBooms and buyLightning, in that
   * order, `rounds` times, and waits for all of them; the wall time in nanoseconds.
   */
  public static long buyFromThreads(int threads, int rounds) throws InterruptedException {
    Thread[] buyers = new Thread[threads];
    long start = System.nanoTime();
    for (int t = 0; t < threads; ++t) {
      buyers[t] =
          new Thread(
              () -> {
                for (int i = 0; i < rounds; ++i) {
                  AppActivity.buyHammer();
                  AppActivity.buyBooms();
                  AppActivity.buyLightning();
                }
              },
              "buyer-" + t);
      buyers[t].start();
    }
    for (Thread buyer : buyers) {
      buyer.join();
    }
    return System.nanoTime() - start;
  }
}
