package com.vemk.game.tarvok;

import java.util.ArrayList;
import java.util.List;

/**
 * A host activity that lacks some of the game's methods: no showInterstitial, updateScore,
 * goBuyHammer, goGAdd or isDianxinPhone, rank only with the wrong signature, and goGood throws. The rest is
 * recorded as the full host does.
 */
public final class AppActivity {
  static {
    String library = System.getProperty("quobi.native.library", "");
    if (!library.isEmpty()) {
      System.loadLibrary(library);
    }
  }

  private static final List<String> calls = new ArrayList<>();

  private AppActivity() {}

  public static native void buyHammer();

  public static native void buyBooms();

  public static native void buyLightning();

  public static void goBuyBooms() {
    record("goBuyBooms()");
  }

  public static void goBuyLightning() {
    record("goBuyLightning()");
  }

  public static void goFaceBook(int score) {
    record("goFaceBook(" + score + ")");
  }

  public static void rank(int which) {
    record("rank(" + which + ")");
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
    throw new IllegalStateException("the store is not reachable");
  }

  /** Its purchases never succeed; kept for the tests' common set-up. */
  public static void setPurchaseDelayMillis(long millis) {}

  public static synchronized String[] takeCalls() {
    String[] taken = calls.toArray(new String[0]);
    calls.clear();
    return taken;
  }

  private static synchronized void record(String call) {
    calls.add(call);
  }
}
