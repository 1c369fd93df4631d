import { describe, expect, it } from 'vitest';
import { automationRoutes, routes } from '@/router';

describe('the automation bench', () => {
  it('is routed only while WebDriver drives the page', () => {
    expect(routes.some((route) => route.path.startsWith('/automation'))).toBe(false);
    expect(automationRoutes(false)).toEqual([]);
    expect(automationRoutes(true).map((route) => route.path)).toEqual(['/automation/rich-content']);
  });
});
