package com.vemk.game.tarvok;

import java.util.ArrayList;
import java.util.List;

/**
 * The desktop host activity: the static methods the native game calls, each recorded and
 * printed as one line ("host: rank()"), and the three native purchase call-backs. A purchase
 * succeeds after a delay on a billing thread of its own, as a store's billing service does.
 *
 * <p>System properties: "quobi.native.library" names a library to load when the class loads
 * (as the device's activity does; the desktop runner binds the natives itself instead),
 * "quobi.host.quiet" stops the printing, "quobi.host.purchaseDelayMs" sets the delay of a
 * purchase (default 1000; below 0 a purchase never succeeds).
 */
public final class AppActivity {
  static {
    String library = System.getProperty("quobi.native.library", "");
    if (!library.isEmpty()) {
      System.loadLibrary(library);
    }
  }

  private static final List<String> calls = new ArrayList<>();
  private static volatile boolean quiet = Boolean.getBoolean("quobi.host.quiet");
  private static volatile long purchaseDelayMillis = Long.getLong("quobi.host.purchaseDelayMs", 1000);
  private static volatile int dianxin = 0;

  private AppActivity() {}

  public static native void buyHammer();

  public static native void buyBooms();

  public static native void buyLightning();

  public static void showInterstitial() {
    record("showInterstitial()");
  }

  public static void goBuyHammer() {
    record("goBuyHammer()");
    purchaseLater(AppActivity::buyHammer);
  }

  public static void goBuyBooms() {
    record("goBuyBooms()");
    purchaseLater(AppActivity::buyBooms);
  }

  public static void goBuyLightning() {
    record("goBuyLightning()");
    purchaseLater(AppActivity::buyLightning);
  }

  public static void updateScore(int score) {
    record("updateScore(" + score + ")");
  }

  public static void goFaceBook(int score) {
    record("goFaceBook(" + score + ")");
  }

  public static void goGAdd(int score) {
    record("goGAdd(" + score + ")");
  }

  public static void rank() {
    record("rank()");
  }

  public static void googleSignedIn() {
    record("googleSignedIn()");
  }

  public static void goOrvo() {
    record("goOrvo()");
  }

  public static void goOrvoSd() {
    record("goOrvoSd()");
  }

  public static void goTiklo() {
    record("goTiklo()");
  }

  public static void goGood() {
    record("goGood()");
  }

  public static int isDianxinPhone() {
    record("isDianxinPhone()");
    return dianxin;
  }

  /** The calls recorded since the last take, oldest first; the record is emptied. */
  public static synchronized String[] takeCalls() {
    String[] taken = calls.toArray(new String[0]);
    calls.clear();
    return taken;
  }

  public static void setQuiet(boolean on) {
    quiet = on;
  }

  /** Below 0: purchases never succeed. */
  public static void setPurchaseDelayMillis(long millis) {
    purchaseDelayMillis = millis;
  }

  /** What isDianxinPhone answers (nonzero: a China Telecom phone). */
  public static void setDianxin(int answer) {
    dianxin = answer;
  }

  private static synchronized void record(String call) {
    calls.add(call);
    if (!quiet) {
      System.out.println("host: " + call);
    }
  }

  private static void purchaseLater(Runnable grant) {
    long delay = purchaseDelayMillis;
    if (delay < 0) {
      return;
    }
    Thread billing =
        new Thread(
            () -> {
              try {
                Thread.sleep(delay);
              } catch (InterruptedException e) {
                return;
              }
              grant.run();
            },
            "billing");
    // A purchase still pending must not keep the program from ending.
    billing.setDaemon(true);
    billing.start();
  }
}
